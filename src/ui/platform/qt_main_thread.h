// The GUI's implementation of the core's main-thread dispatcher: posted work runs
// as a queued call on the application object, in order.
#pragma once

#include "core/dispatcher.h"

namespace qor::ui {

class TQtMainThread : public IMainThread {
 public:
  void Post(std::function<void()> fn) override;
  bool IsMainThread() const override;
};

}  // namespace qor::ui
