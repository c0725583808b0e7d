/*
 * Small custom widgets used by the window. A toolbar paints a horizontal gradient and lines its
 * buttons up ahead of a trailing stretch. A rich-text label reports its stored address when its
 * link is activated. A label draws a bold caption rotated about its centre. A panel folds its
 * content away behind a narrow clickable strip. A busy spinner animates only while it is shown.
 */
#include "WindowParts.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace infobatch::qt {

TGradientToolbar::TGradientToolbar(QColor start, QColor stop, QWidget* parent)
    : QWidget(parent), start_(start), stop_(stop), layout_(new QHBoxLayout(this)) {
    layout_->setContentsMargins(4, 2, 4, 2);
    layout_->setSpacing(2);
    // The stretch stays last, and AddButton inserts in front of it, so the buttons pack to the
    // left in the order they are added.
    layout_->addStretch(1);
}

QToolButton* TGradientToolbar::AddButton(const QString& name, QAction* action,
                                         QColor selectionStart, QColor selectionStop,
                                         QColor selectionFrame) {
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize({32, 32});
    button->setAutoRaise(true);
    button->setMinimumWidth(62);
    // In the style sheet, %1 and %2 are the hover gradient's top and bottom colours and %3 is the
    // hover border. A pressed button is filled flat with the bottom colour.
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: 1px solid transparent; "
                       "border-radius: 3px; padding: 2px 4px; }"
                       "QToolButton:hover { border-color: %3; "
                       "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, "
                       "stop:0 %1, stop:1 %2); }"
                       "QToolButton:pressed { background: %2; }")
            .arg(selectionStart.name(), selectionStop.name(), selectionFrame.name()));
    layout_->insertWidget(layout_->count() - 1, button);
    return button;
}

void TGradientToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The gradient runs horizontally from the left edge (start_) to the right edge (stop_) at any
    // height.
    QLinearGradient gradient(0, 0, width(), 0);
    gradient.setColorAt(0, start_);
    gradient.setColorAt(1, stop_);
    painter.fillRect(rect(), gradient);
}

TUrlLabel::TUrlLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::RichText);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    setCursor(Qt::PointingHandCursor);
    // The href placeholder passed by linkActivated is ignored; the signal carries url_ instead.
    connect(this, &QLabel::linkActivated, this, [this] { emit Activated(url_); });
}

void TUrlLabel::SetCaption(const QString& caption) {
    caption_ = caption;
    setText(QStringLiteral("<a href=\"link\" style=\"color:#1a4fd6;\">%1</a>")
                .arg(caption.toHtmlEscaped()));
}

TRotatedLabel::TRotatedLabel(double angle, QColor colour, QWidget* parent)
    : QWidget(parent), angle_(angle), colour_(colour) {
    // Mouse events pass through this label to whatever widget lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TRotatedLabel::SetCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void TRotatedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(colour_);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(angle_);
    // The text box is twice the widget's width and centred on the rotated origin, which leaves a
    // rotated caption room to extend past the widget's own width.
    const QRectF box(-width(), -height() / 2.0, 2.0 * width(), height());
    painter.drawText(box, Qt::AlignCenter, caption_);
}

TPassPanel::TPassPanel(QWidget* parent) : QWidget(parent), hotSpot_(new QToolButton(this)) {
    hotSpot_->setObjectName(QStringLiteral("PassPanelHotSpot"));
    hotSpot_->setAutoRaise(true);
    hotSpot_->setFixedWidth(ClosedWidth);
    hotSpot_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    hotSpot_->setCursor(Qt::PointingHandCursor);
    hotSpot_->setStyleSheet(QStringLiteral(
        "QToolButton { border: none; background: #d8d8f6; color: #5a5ab4; padding: 0; }"
        "QToolButton:hover { background: #b9b9f2; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(hotSpot_);
    connect(hotSpot_, &QToolButton::clicked, this, [this] { SetOpen(!open_); });
    // The panel starts closed. content_ is still null at this point, so only the arrow and width
    // are set.
    SetOpen(false);
}

void TPassPanel::SetContent(QWidget* content) {
    content_ = content;
    content_->setParent(this);
    // Index 0 puts the content to the left of the hot spot. Calling SetOpen(open_) then gives the
    // new content the panel's current visibility.
    static_cast<QHBoxLayout*>(layout())->insertWidget(0, content_);
    SetOpen(open_);
}

void TPassPanel::SetOpen(bool open) {
    open_ = open;
    if (content_ != nullptr) content_->setVisible(open);
    hotSpot_->setArrowType(open ? Qt::LeftArrow : Qt::RightArrow);
    setFixedWidth(open ? OpenWidth : ClosedWidth);
}

TBusyAnimation::TBusyAnimation(QWidget* parent) : QWidget(parent) {
    setFixedSize(24, 24);
    timer_.setInterval(90);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // The phase steps through 0 to 11, once every 90 ms, so a full turn of twelve spokes takes
        // about 1.08 s.
        phase_ = (phase_ + 1) % 12;
        update();
    });
}

void TBusyAnimation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < 12; ++i) {
        // The newest spoke is darkest; the tail fades out behind it.
        const int age = (phase_ - i + 12) % 12;
        QColor colour(0x3a, 0xa8, 0x56);
        // Age 0 is drawn opaque; age 11 keeps an alpha of 1 − 11/13, about 0.15, so even the
        // oldest spoke stays faintly visible.
        colour.setAlphaF(1.0 - age / 13.0);
        painter.setPen(QPen(colour, 2.4, Qt::SolidLine, Qt::RoundCap));
        painter.save();
        // The spokes sit 30° apart, each drawn from radius 5 to radius 10 around the centre.
        painter.rotate(i * 30.0);
        painter.drawLine(QPointF(0, -5), QPointF(0, -10));
        painter.restore();
    }
}

void TBusyAnimation::showEvent(QShowEvent* event) {
    // The timer runs only while the widget is visible; hideEvent stops it again.
    timer_.start();
    QWidget::showEvent(event);
}

void TBusyAnimation::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

}  // namespace infobatch::qt
