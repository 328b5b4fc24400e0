/*
 * Forwards diagnostic records to one process-wide holder pointer and drops them while it is null.
 */
#include "raster/framework/base/QXStatusStack.h"

namespace {

QXStatusHolder* g_holder = nullptr;

}  // namespace

QXStatusHolder::~QXStatusHolder() = default;

QXStatusHolder* QXStatusStack::install(QXStatusHolder* holder) {
  QXStatusHolder* previous = g_holder;
  g_holder = holder;
  return previous;
}

void QXStatusStack::pushStatus(int32_t status) {
  if (g_holder) g_holder->recordStatus(status);
}

void QXStatusStack::pushInt32(int32_t value) {
  if (g_holder) g_holder->recordInt32(value);
}

void QXStatusStack::pushString(const char* text) {
  // Null text is passed on as an empty string, so the holder need not test for it.
  if (g_holder) g_holder->recordString(text ? text : "");
}

void QXStatusStack::publish() {
  if (g_holder) g_holder->publish();
}
