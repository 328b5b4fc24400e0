// The heap count word shared by the counted handles (QXStreamHandle,
// QXSharedBuffer), and the one counted reference both are made of. Changes
// go through the interlocked wrappers, so handles that share one object may
// be copied and released on different threads.
#pragma once

#include <windows.h>

// A new count of 1; throws QXUtilException 3001 when it cannot be allocated.
LONG* newSharedCount();
// Adds a reference (a non-zero status of the increment is thrown).
void addSharedReference(LONG* count);
// Drops a reference (a non-zero status of the decrement is thrown). Answers
// true when this was the last one; the count has been freed then and the
// caller deletes the object.
bool dropSharedReference(LONG* count);

// A counted reference to an object that the last reference disposes of with
// Dispose (a function object taking T*). Copies share the object and its
// count; an empty reference holds neither.
template <typename T, typename Dispose>
class QXCountedReference {
 public:
  QXCountedReference() = default;
  // Takes the object with a fresh count of 1 (null gives an empty
  // reference). When the count cannot be allocated the object is disposed of
  // and 3001 thrown.
  explicit QXCountedReference(T* object) { adopt(object); }
  QXCountedReference(const QXCountedReference& other) { share(other); }
  QXCountedReference& operator=(const QXCountedReference& other) {
    if (object_ == other.object_) return *this;
    release();
    share(other);
    return *this;
  }
  ~QXCountedReference() { release(); }

  bool isEmpty() const { return object_ == nullptr; }
  // Drops this reference's share; the reference is empty afterwards.
  void release() {
    if (!object_) return;
    T* object = object_;
    LONG* count = count_;
    object_ = nullptr;
    count_ = nullptr;
    if (dropSharedReference(count)) Dispose()(object);
  }

 protected:
  T* object() const { return object_; }
  // Nothing for the object already held; else releases and takes the object
  // as the constructor does.
  void adopt(T* object) {
    if (object == object_) return;
    release();
    if (!object) return;
    try {
      count_ = newSharedCount();
    } catch (...) {
      Dispose()(object);
      throw;
    }
    object_ = object;
  }

 private:
  void share(const QXCountedReference& other) {
    if (!other.object_) return;
    addSharedReference(other.count_);
    object_ = other.object_;
    count_ = other.count_;
  }

  T* object_ = nullptr;
  LONG* count_ = nullptr;
};
