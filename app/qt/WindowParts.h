#pragma once

// Small widgets of the two windows that plain Qt widgets do not provide: the gradient toolbar,
// link labels, the rotated label of the getting-started panel, the collapsible password panel
// and the processing animation.

#include <QColor>
#include <QLabel>
#include <QString>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

class QAction;
class QHBoxLayout;

namespace infobatch::qt {

// A toolbar with a left-to-right gradient and buttons that show the caption under the picture.
class TGradientToolbar : public QWidget {
    Q_OBJECT
public:
    TGradientToolbar(QColor start, QColor stop, QWidget* parent = nullptr);
    // A button for `action`, named `name`, coloured with the three selection colours.
    QToolButton* AddButton(const QString& name, QAction* action, QColor selectionStart,
                           QColor selectionStop, QColor selectionFrame);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor start_;
    QColor stop_;
    QHBoxLayout* layout_;
};

// A label that shows its caption as a link and reports a click with its address.
class TUrlLabel : public QLabel {
    Q_OBJECT
public:
    explicit TUrlLabel(QWidget* parent = nullptr);
    void SetCaption(const QString& caption);
    QString Caption() const { return caption_; }
    void SetUrl(const QString& url) { url_ = url; }
    QString Url() const { return url_; }

signals:
    void Activated(const QString& url);

private:
    QString caption_;
    QString url_;
};

// Text drawn at an angle, centred in the widget.
class TRotatedLabel : public QWidget {
    Q_OBJECT
public:
    TRotatedLabel(double angle, QColor colour, QWidget* parent = nullptr);
    void SetCaption(const QString& caption);
    QString Caption() const { return caption_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
    double angle_;
    QColor colour_;
};

// A side panel that collapses to a narrow bar; a click on the bar's hot spot opens or closes it.
class TPassPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClosedWidth = 10;
    static constexpr int OpenWidth = 170;

    explicit TPassPanel(QWidget* parent = nullptr);
    // The widget shown when the panel is open; the panel takes ownership.
    void SetContent(QWidget* content);
    bool IsOpen() const { return open_; }
    void SetOpen(bool open);
    QToolButton* HotSpot() const { return hotSpot_; }

private:
    QWidget* content_ = nullptr;
    QToolButton* hotSpot_;
    bool open_ = false;
};

// A small looping animation; it only ticks while it is visible.
class TBusyAnimation : public QWidget {
    Q_OBJECT
public:
    explicit TBusyAnimation(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    int phase_ = 0;
};

}  // namespace infobatch::qt
