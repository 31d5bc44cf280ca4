// A skinned picture button of the main window: it paints the picture the drawing rule picks from
// its four pictures and reports the pointer moving over it and the left button going down on it.
#pragma once

#include <QAbstractButton>

#include "showcast/window/view.h"

namespace showcast::app::qt {

class SkinButtonWidget : public QAbstractButton {
  Q_OBJECT

 public:
  SkinButtonWidget(int id, QWidget* parent);

  int id() const { return id_; }
  // Replaces the four pictures and takes the size of the normal one.
  void SetPictures(const ButtonPictures& pictures);
  // The program's own latch, kept apart from Qt's pressed-while-held state.
  void SetPushed(bool pushed);
  bool pushed() const { return pushed_; }
  // The name of the picture the button shows in its present state; empty for none.
  const std::string& ShownPictureName() const;

 signals:
  void pointerMoved(int id);
  void leftPressed(int id);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  QSize sizeHint() const override;

 private:
  int id_;
  ButtonPictures pictures_;
  bool pushed_ = false;
};

}  // namespace showcast::app::qt
