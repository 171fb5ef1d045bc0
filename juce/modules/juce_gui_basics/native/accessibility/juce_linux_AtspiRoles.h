/*
    AT-SPI's numbers and names for roles and states, and JUCE's roles in its terms.
    Included by juce_linux_Accessibility.cpp, inside namespace juce::AtspiBridge.
*/

//==============================================================================
// AT-SPI's numbers for roles and states.
enum Role : uint32_t
{
    // These numbers go to clients as they are, so they must stay AT-SPI's own and cannot be
    // renumbered to close the gaps. atspiRole() never returns alert, check box, application or
    // entry: code that wants one of those has to pick it itself.
    roleAlert = 2, roleCheckBox = 7, roleComboBox = 11, roleDialog = 16, roleFrame = 23, roleImage = 27,
    roleLabel = 29, roleList = 31, roleListItem = 32, roleMenu = 33, roleMenuBar = 34, roleMenuItem = 35,
    rolePanel = 39, roleProgressBar = 42, rolePushButton = 43, roleRadioButton = 44, roleScrollBar = 48,
    roleSlider = 51, roleTable = 55, roleTableCell = 56, roleColumnHeader = 57, roleText = 61,
    roleToggleButton = 62, roleToolTip = 64, roleTree = 65, roleApplication = 75, roleEntry = 79,
    roleTableRow = 90, roleTreeItem = 91
};

enum State : int
{
    // Positions in a set of bits, not masks, so they cannot be or-ed together directly. AT-SPI
    // sends the set as two 32-bit words: stateVisible (30) is bit 30 of the first, while
    // stateCheckable (41) is bit 41 - 32 = 9 of the second. Shifting a plain 32-bit 1 by these
    // last three would overflow.
    stateActive = 1, stateChecked = 4, stateCollapsed = 5, stateEnabled = 8, stateExpandable = 9,
    stateExpanded = 10, stateFocusable = 11, stateFocused = 12, stateModal = 16, stateMultiSelectable = 18,
    stateSelectable = 22, stateSelected = 23, stateSensitive = 24, stateShowing = 25, stateSingleLine = 26,
    stateVisible = 30, stateCheckable = 41, stateHasPopup = 42, stateReadOnly = 43
};

// Gives a string literal for any number and never null, so the result needs no check and no
// freeing.
static const char* roleName (uint32_t role)
{
    switch (role)
    {
        case roleAlert:         return "alert";
        case roleCheckBox:      return "check box";
        case roleComboBox:      return "combo box";
        case roleDialog:        return "dialog";
        case roleFrame:         return "frame";
        case roleImage:         return "image";
        case roleLabel:         return "label";
        case roleList:          return "list";
        case roleListItem:      return "list item";
        case roleMenu:          return "menu";
        case roleMenuBar:       return "menu bar";
        case roleMenuItem:      return "menu item";
        case roleProgressBar:   return "progress bar";
        case rolePushButton:    return "push button";
        case roleRadioButton:   return "radio button";
        case roleScrollBar:     return "scroll bar";
        case roleSlider:        return "slider";
        case roleTable:         return "table";
        case roleTableCell:     return "table cell";
        // AT-SPI's name for this role has "table" in front, which the enumerator leaves out.
        case roleColumnHeader:  return "table column header";
        case roleText:          return "text";
        case roleToggleButton:  return "toggle button";
        case roleToolTip:       return "tool tip";
        case roleTree:          return "tree";
        case roleApplication:   return "application";
        case roleEntry:         return "entry";
        case roleTableRow:      return "table row";
        case roleTreeItem:      return "tree item";
        // Serves rolePanel (39) itself as well as any number without a case. As the switch is over
        // a plain integer, the compiler does not point out a role added to the enum but not here:
        // it would be announced as a panel.
        default:                return "panel";
    }
}

// Maps by role alone, without seeing the component, so any distinction that depends on a
// component's state or class has to be made by the caller.
static uint32_t atspiRole (AccessibilityRole role)
{
    // There is no default, so that a compiler warning about unhandled enumerators can show when
    // JUCE gains a role that needs a decision here.
    switch (role)
    {
        case AccessibilityRole::button:         return rolePushButton;
        case AccessibilityRole::toggleButton:   return roleToggleButton;
        case AccessibilityRole::radioButton:    return roleRadioButton;
        case AccessibilityRole::comboBox:       return roleComboBox;
        case AccessibilityRole::image:          return roleImage;
        case AccessibilityRole::slider:         return roleSlider;
        // Both kinds of fixed text become one AT-SPI role, so a client cannot tell them apart by
        // it.
        case AccessibilityRole::label:
        case AccessibilityRole::staticText:     return roleLabel;
        case AccessibilityRole::editableText:   return roleText;
        case AccessibilityRole::menuItem:       return roleMenuItem;
        case AccessibilityRole::menuBar:        return roleMenuBar;
        case AccessibilityRole::popupMenu:      return roleMenu;
        case AccessibilityRole::table:          return roleTable;
        case AccessibilityRole::tableHeader:    return roleColumnHeader;
        // A column is only a container here; the header role goes to tableHeader above.
        case AccessibilityRole::column:         return rolePanel;
        case AccessibilityRole::row:            return roleTableRow;
        case AccessibilityRole::cell:           return roleTableCell;
        case AccessibilityRole::list:           return roleList;
        case AccessibilityRole::listItem:       return roleListItem;
        case AccessibilityRole::tree:           return roleTree;
        case AccessibilityRole::treeItem:       return roleTreeItem;
        case AccessibilityRole::progressBar:    return roleProgressBar;
        case AccessibilityRole::dialogWindow:   return roleDialog;
        case AccessibilityRole::window:         return roleFrame;
        case AccessibilityRole::scrollBar:      return roleScrollBar;
        case AccessibilityRole::tooltip:        return roleToolTip;
        // Listed one by one rather than left to a default: these have no closer match in the enum
        // above and leave the switch for the panel role below.
        case AccessibilityRole::hyperlink:
        case AccessibilityRole::splashScreen:
        case AccessibilityRole::group:
        case AccessibilityRole::ignored:
        case AccessibilityRole::unspecified:    break;
    }

    // Also reached by a value outside the enumerators, so the function returns a valid role
    // whatever it is given.
    return rolePanel;
}

// Unlike roleName(), this can return null, so the result has to be checked before it is used as a
// string. AT-SPI names the state in its StateChanged events with such words, and clients compare
// them exactly.
static const char* stateName (int state)
{
    switch (state)
    {
        case stateActive:       return "active";
        case stateChecked:      return "checked";
        case stateCollapsed:    return "collapsed";
        case stateEnabled:      return "enabled";
        case stateExpandable:   return "expandable";
        case stateExpanded:     return "expanded";
        case stateFocusable:    return "focusable";
        case stateFocused:      return "focused";
        case stateModal:        return "modal";
        case stateSelectable:   return "selectable";
        case stateSelected:     return "selected";
        case stateSensitive:    return "sensitive";
        case stateShowing:      return "showing";
        case stateVisible:      return "visible";
        case stateCheckable:    return "checkable";
        // The spelling is not uniform and must be kept: "has-popup" and "single-line" take a
        // hyphen, "multiselectable" does not.
        case stateHasPopup:     return "has-popup";
        case stateSingleLine:   return "single-line";
        case stateMultiSelectable: return "multiselectable";
        default:                return nullptr;
    }
}
