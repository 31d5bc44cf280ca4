#include "showcast/qt/skin_button_widget.h"

#include <QMouseEvent>
#include <QPainter>

#include "showcast/qt/pictures/pictures.h"
#include "showcast/window/skin_button.h"

namespace showcast::app::qt {

SkinButtonWidget::SkinButtonWidget(int id, QWidget* parent) : QAbstractButton(parent), id_(id) {
  setMouseTracking(true);
  // The pointer over a button is not over the background, so its moves must not end the hover.
  setAttribute(Qt::WA_NoMousePropagation);
}

void SkinButtonWidget::SetPictures(const ButtonPictures& pictures) {
  pictures_ = pictures;
  const QPixmap normal = LoadPicture(QString::fromStdString(pictures_.normal));
  if (!normal.isNull()) resize(normal.size());
  update();
}

void SkinButtonWidget::SetPushed(bool pushed) {
  if (pushed_ == pushed) return;
  pushed_ = pushed;
  update();
}

const std::string& SkinButtonWidget::ShownPictureName() const {
  return ChooseButtonPicture(pictures_, ButtonLook{!isEnabled(), pushed_, hasFocus()});
}

void SkinButtonWidget::paintEvent(QPaintEvent*) {
  const std::string& name = ShownPictureName();
  if (name.empty()) return;
  QPainter painter(this);
  painter.drawPixmap(0, 0, LoadPicture(QString::fromStdString(name)));
}

void SkinButtonWidget::mouseMoveEvent(QMouseEvent* event) {
  emit pointerMoved(id_);
  QAbstractButton::mouseMoveEvent(event);
}

void SkinButtonWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit leftPressed(id_);
  QAbstractButton::mousePressEvent(event);
}

void SkinButtonWidget::enterEvent(QEnterEvent* event) {
  emit pointerMoved(id_);
  QAbstractButton::enterEvent(event);
}

QSize SkinButtonWidget::sizeHint() const {
  return size();
}

}  // namespace showcast::app::qt
