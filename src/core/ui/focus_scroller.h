#pragma once

// Brings the control that takes the keyboard focus into view in every scroll area that holds it,
// whatever moved the focus there: Tab from outside the area, a click, a rebuilt view, a program.
// One mechanism for the whole application; windows call install() so that tests which build a
// window alone get it too.
namespace FocusScroller {

// Once per application; later calls do nothing.
void install();

} // namespace FocusScroller
