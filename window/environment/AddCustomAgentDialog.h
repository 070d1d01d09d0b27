#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class SkillsStore;

// Adds an agent the application does not know: a name, a badge of one or two characters, its global skills
// directory and, optionally, entries in that directory that must never be touched. The fields start empty each
// time; "添加" stays disabled until name, badge and directory are filled in.
class AddCustomAgentDialog final : public QDialog {
    Q_OBJECT

public:
    explicit AddCustomAgentDialog(SkillsStore* store, QWidget* parent = nullptr);

    // The comma-separated names as a set: pieces trimmed, empty ones dropped.
    static QSet<QString> ignoredEntryNames(const QString& text);
    // The first two characters (as the user sees them) of a badge typed with three or more.
    static QString cutBadge(const QString& text);

    // Fills every field from a known agent of the catalogue (its name, badge and the folders it reads); an unknown
    // id changes nothing.
    void pickKnownAgent(const QString& catalogueID);

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateAddButton();
    void chooseDirectory();
    void add();

    SkillsStore* m_store;
    QComboBox* m_knownAgents; // the catalogue, those installed here first; picking one fills the fields
    QLineEdit* m_displayName;
    QLineEdit* m_shortLabel;
    QLineEdit* m_directoryPath;
    QLineEdit* m_ignoredEntries;
    QLineEdit* m_extraFolders; // other folders the agent also reads, comma separated
    QPushButton* m_addButton;
};
