// A render stage's holder of the client's progress and interrupt delegates.
// It does not own the delegates; either may be absent.
#pragma once

#include "raster/framework/readers/QXInterruptDelegate.h"
#include "raster/framework/readers/QXProgressDelegate.h"

class QXDelegateHolder {
 public:
  explicit QXDelegateHolder(QXProgressDelegate* progress = nullptr, QXInterruptDelegate* interrupt = nullptr)
      : progress_(progress), interrupt_(interrupt) {}
  virtual ~QXDelegateHolder() = default;
  QXDelegateHolder(const QXDelegateHolder&) = delete;
  QXDelegateHolder& operator=(const QXDelegateHolder&) = delete;

  // Forwards the fraction (0 to 1) to the progress delegate when one is set.
  void reportProgress(float fraction) {
    if (progress_) progress_->progress(fraction);
  }
  // True when an interrupt delegate is set and asks to stop.
  bool isInterrupted() { return interrupt_ && interrupt_->check() != 0; }

  QXProgressDelegate* progressDelegate() const { return progress_; }
  QXInterruptDelegate* interruptDelegate() const { return interrupt_; }
  void setProgressDelegate(QXProgressDelegate* progress) { progress_ = progress; }
  void setInterruptDelegate(QXInterruptDelegate* interrupt) { interrupt_ = interrupt; }

 private:
  QXProgressDelegate* progress_;
  QXInterruptDelegate* interrupt_;
};
