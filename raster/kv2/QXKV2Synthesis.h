// Bottom-up 9/7 synthesis of a subband tree.
#pragma once

class QXDelegateHolder;
class QXKV2SubbandNode;

// Rebuilds node from its four children, columns first and then rows, after
// rebuilding each child's subtree in the order (0,0), (1,0), (0,1), (1,1),
// and deletes the children. A node without children is left as it is. Once
// the root is synthesised its planes hold the image samples of its region at
// the render level. The holder (may be null) is asked after every column of
// the column passes whether to stop (8040). 8024 to 8028 for children that do
// not fit together.
void synthesizeTree(QXKV2SubbandNode& node, QXDelegateHolder* holder);
