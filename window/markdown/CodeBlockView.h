#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QToolButton;

// A fenced code block: a header with the language and a copy button, then the code exactly as written, never
// wrapped, scrolling sideways when it is wider than the column.
class CodeBlockView final : public QWidget {
    Q_OBJECT

public:
    // How long the button says "已复制" after a press.
    static constexpr int copiedDurationMs = 1500;

    CodeBlockView(std::optional<QString> language, QString code, QWidget* parent = nullptr);

    const std::optional<QString>& language() const { return m_language; }
    const QString& code() const { return m_code; }
    bool copied() const { return m_copied; }

    // The copy button's action: the code goes on the clipboard and the button confirms it for a moment.
    void copyCode();

signals:
    void copiedChanged(bool copied);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setCopied(bool copied);
    void updateCopyButton();

    std::optional<QString> m_language;
    QString m_code;
    bool m_copied = false;
    QWidget* m_header = nullptr;
    QToolButton* m_copyButton = nullptr;
};
