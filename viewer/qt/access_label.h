// A label that shows its access key underlined without grabbing it: QLabel only renders the
// mnemonic when it has a buddy, and the find box's label is bound to no control, so its access
// key must do nothing.
#pragma once

#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace kavelo {

class TAccessLabel : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;

    // The text's extent with the access key's ampersand taken out, as it is drawn.
    QSize sizeHint() const override
    {
        const QSize text = fontMetrics().size(Qt::TextShowMnemonic, QLabel::text());
        const QMargins m = contentsMargins();
        return QSize(text.width() + m.left() + m.right(), text.height() + m.top() + m.bottom());
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        int flags = int(alignment()) | Qt::TextShowMnemonic;
        if (!style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this))
            flags |= Qt::TextHideMnemonic;
        style()->drawItemText(&painter, contentsRect(), flags, palette(), isEnabled(), text(),
                              foregroundRole());
    }
};

} // namespace kavelo
