#pragma once

#include "window/shell/SidebarSelection.h"

#include <QDialog>
#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>

class QSplitter;
class SidebarView;
class SkillsStore;
class WindowState;

// The main window's content: the sidebar, then a middle and a detail column chosen by the window state's
// `selectedSidebarItem`. It also hosts the clone dialog and the alert that shows the failure `ErrorAlert` holds.
class MainSplitView final : public QWidget {
    Q_OBJECT

public:
    explicit MainSplitView(SkillsStore* store, WindowState* state, QWidget* parent = nullptr);

    SidebarView* sidebar() const { return m_sidebar; }
    QSplitter* splitter() const { return m_splitter; }
    // The screens currently shown in the two columns.
    QWidget* middleColumn() const { return m_middle; }
    QWidget* detailColumn() const { return m_detail; }
    QMessageBox* errorAlert() const { return m_errorAlert; }
    QDialog* cloneDialog() const { return m_cloneDialog; }
    // The widths the user dragged the sidebar and the screens' lists to, as window preferences to keep.
    QHash<QString, QVariant> columnWidthsToSave() const;

    static constexpr int sidebarMinimumWidth = 180;
    static constexpr int sidebarIdealWidth = 210;
    static constexpr int sidebarMaximumWidth = 260;
    // The list's part of the width beside the sidebar when nobody chose one: on a wide window it grows from its
    // screen's ideal width towards its maximum instead of leaving every extra pixel to the detail; worked out again
    // on every resize.
    static constexpr double listShare = 0.3;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Columns {
        QString key; // the screen's name in the remembered column widths
        QWidget* middle = nullptr;
        QWidget* detail = nullptr;
        int minimumWidth = 0;
        int idealWidth = 0;
        int maximumWidth = 0;
    };

    Columns makeColumns(const std::optional<SidebarSelection>& selection);
    void rebuildColumns();
    void applyIdealWidths(bool includingSidebar);
    // The widths the user gave the sidebar and each screen's list, kept in the settings for the next start.
    void rememberColumnWidths();
    int rememberedWidth(const QString& key, int minimum, int maximum) const;
    void showErrorAlertIfNeeded();
    static void setAlertMessage(QMessageBox* alert, const QString& message);
    static void openAlertDetails(QMessageBox* alert);
    void showCloneDialogIfNeeded();
    QDialog* makeCloneDialog();

    SkillsStore* m_store;
    WindowState* m_state;
    QSplitter* m_splitter;
    SidebarView* m_sidebar;
    QWidget* m_middleHost;
    QWidget* m_detailHost;
    QWidget* m_middle = nullptr;
    QWidget* m_detail = nullptr;
    QString m_columnsKey;
    // Screen key ("sidebar" for the sidebar) -> width the user dragged it to, or read from the preferences; 0: none.
    mutable QHash<QString, int> m_rememberedWidths;
    int m_middleIdealWidth = 0;
    int m_middleMinimumWidth = 0;
    int m_middleMaximumWidth = 0;
    bool m_columnsSized = false;
    QPointer<QMessageBox> m_errorAlert;
    QPointer<QDialog> m_cloneDialog;
};
