// The stage that renders a scene of an image into a scene buffer. Each
// decoder's reader creates its own (createRenderStage); the navigator sets
// the level and the requested scene, then calls beginRender, render and
// endRender, and calls endRender also when render throws.
#pragma once

#include "raster/framework/readers/QXDelegateHolder.h"
#include "raster/framework/scene/QXScene.h"

#include <cstdint>

class QXSceneBuffer;

class QXRenderStage {
 public:
  // Level 0, an empty requested scene, the three flags clear and an owned
  // delegate holder without delegates.
  QXRenderStage() : delegateHolder_(new QXDelegateHolder()), ownsDelegateHolder_(true) {}
  virtual ~QXRenderStage() {
    if (ownsDelegateHolder_) delete delegateHolder_;
  }
  QXRenderStage(const QXRenderStage&) = delete;
  QXRenderStage& operator=(const QXRenderStage&) = delete;

  // Slot order: destroy, beginRender, render, hook, endRender.
  virtual void beginRender() = 0;
  // Decodes the requested scene into the buffer's strip windows; answers the
  // buffer's last hasWindow (false once every window is done). Failures are
  // QXUtilExceptions.
  virtual bool render(QXSceneBuffer& buffer) = 0;
  // A hook with two arguments that does nothing here.
  virtual void hook(int32_t, void*) {}
  virtual void endRender() = 0;

  int32_t level() const { return level_; }
  void setLevel(int32_t level) { level_ = level; }
  const QXScene& scene() const { return scene_; }
  void setScene(const QXScene& scene) { scene_ = scene; }

  // The stage accepts a level other than 0; together with supportsMagnification
  // a negative one (a magnification) too.
  bool supportsLevel() const { return supportsLevel_; }
  bool supportsMagnification() const { return supportsMagnification_; }

  QXDelegateHolder* delegateHolder() const { return delegateHolder_; }
  // Makes the stage report through the client's holder (not owned); the
  // stage's own holder is deleted when it owned it.
  void replaceDelegateHolder(QXDelegateHolder* holder) {
    if (holder == delegateHolder_) return;
    if (ownsDelegateHolder_) delete delegateHolder_;
    delegateHolder_ = holder;
    ownsDelegateHolder_ = false;
  }

 protected:
  QXDelegateHolder* delegateHolder_;
  bool ownsDelegateHolder_;
  int32_t level_ = 0;
  QXScene scene_;
  bool supportsLevel_ = false;
  bool supportsMagnification_ = false;
  // Set by the decoders' stages along with the other two; read by nothing here.
  bool thirdFlag_ = false;
};
