/*
 * Links object nodes into a tree, unlinks them on destruction and matches objects by their keys.
 */
#include "raster/kv3/QXKV3Object.h"

#include <algorithm>

QXKV3ObjectNode::~QXKV3ObjectNode() {
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  for (QXKV3ObjectNode* child : children_) {
    // Cleared before the delete, or the child's destructor would erase itself from children_ while
    // this loop walks it.
    child->parent_ = nullptr;
    if (ownsChildren_) delete child;
  }
}

void QXKV3ObjectNode::addChild(QXKV3ObjectNode* child) {
  children_.push_back(child);
  child->parent_ = this;
}

QXKV3Object::QXKV3Object(const QXKV3ObjectKey& key) : key_(key.clone()) {}

bool QXKV3Object::matches(const QXKV3Object& other) const { return key_->matches(*other.key_); }
