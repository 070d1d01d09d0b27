#pragma once

#include "core/links/StatusVocabulary.h"
#include "core/links/SymlinkStatus.h"

#include <QFrame>

class CapsuleLabel;
class ElidedPathLabel;
class QPushButton;
class ToggleSwitch;

// One link of a skill in the detail column: a title with a status pill and, for a foreign link, where it points
// ("→ ~/Downloads/…"), the link's path, a button that shows a foreign entry in the file manager (for a dangling
// link, one that removes it), and the switch. Warnings (a real folder in the way, a link to another copy, a
// dangling link) get an orange frame. The row only reports what the user did; its owner acts and then sets the
// status that is on disk now, so a refused change springs back.
class LinkRowView final : public QFrame {
    Q_OBJECT

public:
    // `place` picks the words: an agent's link row or a project's mount row.
    LinkRowView(const QString& title, const QString& path, StatusPlace place = StatusPlace::linkRow,
                QWidget* parent = nullptr);

    const SymlinkStatus& status() const { return m_status; }
    void setStatus(const SymlinkStatus& status);

    ToggleSwitch* toggleSwitch() const { return m_switch; }
    QString pillText() const;

signals:
    // The user flipped the switch to `on`.
    void toggled(bool on);
    void revealRequested();
    // The user asked to remove the dangling link at this place.
    void removeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateLook();

    SymlinkStatus m_status;
    StatusPlace m_place;
    ElidedPathLabel* m_title;
    CapsuleLabel* m_pill;
    ElidedPathLabel* m_target;
    ElidedPathLabel* m_path;
    QPushButton* m_revealButton;
    QPushButton* m_removeButton;
    ToggleSwitch* m_switch;
};
