#include "showcast/qt/skin_fields.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QStyledItemDelegate>

namespace showcast::app::qt {
namespace {

constexpr qreal kBoxRadius = 6;
constexpr int kTextInset = 8;
constexpr int kArrowWidth = 26;
constexpr int kArrowInset = 3;
constexpr int kRowHeight = 22;

void SetFieldColours(QWidget& widget) {
  QPalette palette = widget.palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Text, Qt::black);
    palette.setColor(group, QPalette::Base, Qt::white);
    palette.setColor(group, QPalette::Highlight, skin::kSky);
    palette.setColor(group, QPalette::HighlightedText, skin::kNavy);
  }
  palette.setColor(QPalette::Disabled, QPalette::Text, skin::kSlate);
  palette.setColor(QPalette::Disabled, QPalette::Base, skin::kPale);
  widget.setPalette(palette);
}

// The white box both fields are drawn as: slate frame at rest, a wider sky frame while active.
void DrawFieldBox(QPainter& painter, const QStyleOption& option, bool active) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal frame = active ? 2.0 : 1.0;
  const QRectF box = QRectF(option.rect).adjusted(frame / 2, frame / 2, -frame / 2, -frame / 2);
  painter.setPen(QPen(active ? skin::kSky : skin::kSlate, frame));
  painter.setBrush(option.palette.color(QPalette::Base));
  painter.drawRoundedRect(box, kBoxRadius, kBoxRadius);
  painter.restore();
}

QRect ArrowButtonRect(const QRect& box) {
  return QRect(box.right() - kArrowWidth - kArrowInset + 1, box.top() + kArrowInset, kArrowWidth,
               box.height() - 2 * kArrowInset);
}

void DrawArrowButton(QPainter& painter, const QRect& rect, bool enabled) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(enabled ? skin::kSky : skin::kSlate);
  painter.drawRoundedRect(QRectF(rect), kBoxRadius - 2, kBoxRadius - 2);
  const QPointF centre = QRectF(rect).center();
  QPainterPath chevron;
  chevron.moveTo(centre + QPointF(-4.5, -2));
  chevron.lineTo(centre + QPointF(0, 2.5));
  chevron.lineTo(centre + QPointF(4.5, -2));
  painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(chevron);
  painter.restore();
}

class SkinFieldStyle : public QProxyStyle {
 public:
  SkinFieldStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    switch (hint) {
      case SH_LineEdit_PasswordCharacter:
        return '*';
      case SH_ComboBox_Popup:
        return 0;  // a list that drops below the box, not a menu over it
      case SH_ComboBox_PopupFrameStyle:
        return QFrame::Box | QFrame::Plain;
      case SH_ComboBox_ListMouseTracking:
        return 1;
      default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    switch (element) {
      case PE_PanelLineEdit:
        DrawFieldBox(*painter, *option, option->state & State_HasFocus);
        return;
      case PE_FrameLineEdit:
      case PE_FrameFocusRect:
        return;
      default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override {
    if (control != CC_ComboBox) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    const bool open = option->state & State_On;
    DrawFieldBox(*painter, *option, open || (option->state & State_HasFocus));
    DrawArrowButton(*painter, ArrowButtonRect(option->rect), option->state & State_Enabled);
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    switch (element) {
      case CE_ComboBoxLabel: {
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (combo == nullptr) break;
        const QRect text = subControlRect(CC_ComboBox, combo, SC_ComboBoxEditField, widget);
        painter->save();
        painter->setPen(combo->palette.color(QPalette::Text));
        painter->drawText(
            text, Qt::AlignLeft | Qt::AlignVCenter,
            painter->fontMetrics().elidedText(combo->currentText, Qt::ElideRight, text.width()));
        painter->restore();
        return;
      }
      case CE_ShapedFrame:
        // Only the list's popup has a frame drawn by this style.
        painter->save();
        painter->setPen(skin::kSky);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
        return;
      default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget) const override {
    if (control != CC_ComboBox) return QProxyStyle::subControlRect(control, option, sub, widget);
    const QRect box = option->rect;
    switch (sub) {
      case SC_ComboBoxArrow:
        return ArrowButtonRect(box);
      case SC_ComboBoxEditField:
        return box.adjusted(kTextInset, 2, -(kArrowWidth + kArrowInset + 4), -2);
      case SC_ComboBoxListBoxPopup:
      case SC_ComboBoxFrame:
        return box;
      default:
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
  }

  QRect subElementRect(SubElement element, const QStyleOption* option,
                       const QWidget* widget) const override {
    if (element == SE_LineEditContents)
      return option->rect.adjusted(kTextInset, 2, -kTextInset, -2);
    return QProxyStyle::subElementRect(element, option, widget);
  }
};

// A row of the open list: navy text on white, the row under the pointer or chosen in sky blue.
class GatewayRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    const bool marked = option.state & (QStyle::State_Selected | QStyle::State_MouseOver);
    painter->fillRect(option.rect, marked ? skin::kSky : QColor(Qt::white));
    painter->setPen(skin::kNavy);
    const QRect text = option.rect.adjusted(kTextInset, 0, -kTextInset, 0);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                    Qt::ElideRight, text.width()));
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight};
  }
};

// Each widget owns its style, so none outlives the widgets drawn with it.
void GiveSkinStyle(QWidget& widget) {
  auto* style = new SkinFieldStyle;
  style->setParent(&widget);
  widget.setStyle(style);
}

}  // namespace

void SkinGatewayList(QComboBox& list) {
  GiveSkinStyle(list);
  SetFieldColours(list);
  auto* rows = new QListView;
  rows->setFrameShape(QFrame::NoFrame);
  rows->setUniformItemSizes(true);
  list.setView(rows);
  list.setItemDelegate(new GatewayRowDelegate(&list));
  SetFieldColours(*rows);
  // The popup's frame around the rows is drawn by the skin too.
  QWidget* popup = rows->parentWidget();
  GiveSkinStyle(*popup);
  SetFieldColours(*popup);
}

void SkinPasswordField(QLineEdit& field) {
  GiveSkinStyle(field);
  SetFieldColours(field);
  field.setEchoMode(QLineEdit::Password);
}

}  // namespace showcast::app::qt
