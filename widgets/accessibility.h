// What screen readers are told about the program's own controls.
#pragma once

namespace marlowen {

// Installs the accessible interfaces of the program's own widget classes: a drop-down list is announced by
// its name (the label in front of it, or its role) with the picked item as its value, where the toolkit
// would give the picked item as its name; an edit box as the toolkit's line edit is; the output box as the
// editor it is made of describes itself (editor/longtextedit.h). Call once, at start-up, after the
// application object exists.
void installAccessibleInterfaces();

}  // namespace marlowen
