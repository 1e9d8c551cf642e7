#pragma once

class QButtonGroup;

// The keys of a radio group for a group of checkable buttons that choose one of several (the
// dashboard's sections, the Personalize tabs): Tab enters and leaves the group on the chosen
// button, and the arrow keys move to the next or previous one and choose it.
namespace RadioGroupKeys {

// Buttons added to `group` later are covered as well.
void install(QButtonGroup *group);

} // namespace RadioGroupKeys
