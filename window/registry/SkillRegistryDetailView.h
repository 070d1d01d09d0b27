#pragma once

#include <QWidget>

class ActivitySpinner;
class EmptyStatePanel;
class IconLabel;
class MarkdownPreviewView;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class RegistryAuditLabel;
class RegistrySkillFrontMatterTable;
class RegistryModel;
class SkillsStore;
class WindowState;

// The detail column of the registry screen: the selected registry skill's header with its install (or
// open-locally) action, its source and installs, and a preview of its SKILL.md, rendered (the front matter as a
// small table above the document) or as fetched.
// The preview is fetched by the store; this view asks for it when the selection changes and when it appears.
class SkillRegistryDetailView final : public QWidget {
    Q_OBJECT

public:
    explicit SkillRegistryDetailView(SkillsStore* store, WindowState* state, QWidget* parent = nullptr);

    bool showRawMarkdown() const { return m_showRawMarkdown; }
    void setShowRawMarkdown(bool value);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void selectionChanged();
    void updatePage();
    void updateHeader();
    void updatePreview();
    void installOrShowLocal();
    void openGitHub();

    SkillsStore* m_store;
    RegistryModel* m_registry;
    WindowState* m_state;
    bool m_showRawMarkdown = false;
    QStackedWidget* m_stack;
    EmptyStatePanel* m_placeholder;
    QWidget* m_page;
    QLabel* m_nameLabel;
    QWidget* m_officialBadge;
    QPushButton* m_githubButton;
    ActivitySpinner* m_installSpinner;
    QPushButton* m_installButton;
    QPushButton* m_showLocalButton;
    IconLabel* m_sourceLabel;
    IconLabel* m_installsLabel;
    RegistryAuditLabel* m_auditLabel;
    QWidget* m_previewModePicker;
    QToolButton* m_renderedButton;
    QToolButton* m_rawButton;
    QWidget* m_previewLoading;
    QWidget* m_rawFrame;
    QLabel* m_rawText;
    RegistrySkillFrontMatterTable* m_frontMatterTable;
    MarkdownPreviewView* m_renderedPreview;
    QWidget* m_previewMissing;
};
