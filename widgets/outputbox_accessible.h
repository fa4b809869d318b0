// What assistive tools see of the output box: an editable, multi-line text whose offsets count the shown
// text, without the joins of long paragraphs.
#pragma once

namespace marlowen {

// Makes QAccessible describe every output box with the box's own interface. Called once the application
// object exists, before the first box is asked about; calling it again does nothing.
void installOutputBoxAccessibility();

}  // namespace marlowen
