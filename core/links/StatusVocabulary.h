#pragma once

#include "core/links/SymlinkStatus.h"

#include <QMetaType>
#include <QString>

// Where a link status is shown. Each place has its own words for the same state: a switch row says "已链接", a
// project's row "已挂载", a badge's tooltip and the command line the longer form with the foreign link's target.
enum class StatusPlace { badge, linkRow, projectRow, commandLine };

// What the words mean to the eye; every place paints these in its own palette.
enum class StatusRole {
    linked,   // ours and in place
    idle,     // nothing there
    caution,  // something else in the way, or a link to elsewhere
    conflict, // a real folder or file in the way, where the place tells it apart from a foreign link
};

struct StatusLook {
    QString words;
    StatusRole role = StatusRole::idle;

    friend bool operator==(const StatusLook&, const StatusLook&) = default;
};

// The one table that turns a status into words and a colour role for each place.
StatusLook statusLook(const SymlinkStatus& status, StatusPlace place);

Q_DECLARE_METATYPE(StatusPlace)
Q_DECLARE_METATYPE(StatusRole)
