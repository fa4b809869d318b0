// What assistive tools see of a one-line edit box: what they see of the toolkit's line edit, an editable
// text with its caret and selection.
#pragma once

class EditBox;
class QAccessibleInterface;

namespace marlowen {

QAccessibleInterface* editBoxAccessible(EditBox* box);

}  // namespace marlowen
