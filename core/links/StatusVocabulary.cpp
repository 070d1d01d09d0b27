#include "core/links/StatusVocabulary.h"

StatusLook statusLook(const SymlinkStatus& status, StatusPlace place) {
    using Kind = SymlinkStatus::Kind;
    switch (status.kind) {
    case Kind::linked:
        switch (place) {
        case StatusPlace::linkRow:
            return {QStringLiteral("已链接"), StatusRole::linked};
        case StatusPlace::projectRow:
            return {QStringLiteral("已挂载"), StatusRole::linked};
        case StatusPlace::badge:
        case StatusPlace::commandLine:
            break;
        }
        return {QStringLiteral("已启用"), StatusRole::linked};
    case Kind::linkedElsewhere:
        switch (place) {
        case StatusPlace::linkRow:
            return {QStringLiteral("指向其他版本"), StatusRole::caution};
        case StatusPlace::projectRow:
            return {QStringLiteral("他源链接"), StatusRole::caution};
        case StatusPlace::badge:
        case StatusPlace::commandLine:
            break;
        }
        return {QStringLiteral("指向其他源: ") + status.path, StatusRole::caution};
    case Kind::conflictEntity:
        switch (place) {
        case StatusPlace::projectRow:
            return {QStringLiteral("冲突"), StatusRole::caution};
        // A terminal has no orange to spare: a real folder in the way reads as the failure it is.
        case StatusPlace::commandLine:
            return {QStringLiteral("实体目录冲突"), StatusRole::conflict};
        case StatusPlace::badge:
        case StatusPlace::linkRow:
            break;
        }
        return {QStringLiteral("实体目录冲突"), StatusRole::caution};
    case Kind::danglingLink:
        // One word wherever it shows; the badge and the terminal add where the link still points.
        switch (place) {
        case StatusPlace::linkRow:
        case StatusPlace::projectRow:
            return {QStringLiteral("链接失效"), StatusRole::caution};
        case StatusPlace::badge:
        case StatusPlace::commandLine:
            break;
        }
        return {QStringLiteral("链接失效: ") + status.path, StatusRole::caution};
    case Kind::notLinked:
        break;
    }
    return {place == StatusPlace::projectRow ? QStringLiteral("未挂载") : QStringLiteral("未启用"), StatusRole::idle};
}
