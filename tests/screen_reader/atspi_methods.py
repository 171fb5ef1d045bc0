"""AT-SPI 2.46's interfaces as a client calls them on an application's objects: each method with the
signature of its arguments, and each property with whether it may be written. Written out from
at-spi2-core 2.46's interface XML (Debian 12 installs no copy of it), with the D-Bus interfaces
every object answers."""

METHODS = {
    "org.a11y.atspi.Accessible": {
        "GetChildAtIndex": "i", "GetChildren": "", "GetIndexInParent": "", "GetRelationSet": "",
        "GetRole": "", "GetRoleName": "", "GetLocalizedRoleName": "", "GetState": "",
        "GetAttributes": "", "GetApplication": "", "GetInterfaces": "",
    },
    "org.a11y.atspi.Action": {
        "GetDescription": "i", "GetName": "i", "GetLocalizedName": "i", "GetKeyBinding": "i",
        "GetActions": "", "DoAction": "i",
    },
    "org.a11y.atspi.Application": {"GetLocale": "u", "GetApplicationBusAddress": ""},
    "org.a11y.atspi.Collection": {
        "GetMatches": "(aiia{ss}iaiiasib)uib", "GetMatchesTo": "o(aiia{ss}iaiiasib)uubib",
        "GetMatchesFrom": "o(aiia{ss}iaiiasib)uuib", "GetActiveDescendant": "",
    },
    "org.a11y.atspi.Component": {
        "Contains": "iiu", "GetAccessibleAtPoint": "iiu", "GetExtents": "u", "GetPosition": "u",
        "GetSize": "", "GetLayer": "", "GetMDIZOrder": "", "GrabFocus": "", "GetAlpha": "",
        "SetExtents": "iiiiu", "SetPosition": "iiu", "SetSize": "ii", "ScrollTo": "u",
        "ScrollToPoint": "uii",
    },
    "org.a11y.atspi.Document": {"GetLocale": "", "GetAttributeValue": "s", "GetAttributes": ""},
    "org.a11y.atspi.EditableText": {
        "SetTextContents": "s", "InsertText": "isi", "CopyText": "ii", "CutText": "ii",
        "DeleteText": "ii", "PasteText": "i",
    },
    "org.a11y.atspi.Hyperlink": {"GetObject": "i", "GetURI": "i", "IsValid": ""},
    "org.a11y.atspi.Hypertext": {"GetNLinks": "", "GetLink": "i", "GetLinkIndex": "i"},
    "org.a11y.atspi.Image": {"GetImageExtents": "u", "GetImagePosition": "u", "GetImageSize": ""},
    "org.a11y.atspi.Selection": {
        "GetSelectedChild": "i", "SelectChild": "i", "DeselectSelectedChild": "i",
        "IsChildSelected": "i", "SelectAll": "", "ClearSelection": "", "DeselectChild": "i",
    },
    "org.a11y.atspi.Table": {
        "GetAccessibleAt": "ii", "GetIndexAt": "ii", "GetRowAtIndex": "i", "GetColumnAtIndex": "i",
        "GetRowDescription": "i", "GetColumnDescription": "i", "GetRowExtentAt": "ii",
        "GetColumnExtentAt": "ii", "GetRowHeader": "i", "GetColumnHeader": "i",
        "GetSelectedRows": "", "GetSelectedColumns": "", "IsRowSelected": "i",
        "IsColumnSelected": "i", "IsSelected": "ii", "AddRowSelection": "i",
        "AddColumnSelection": "i", "RemoveRowSelection": "i", "RemoveColumnSelection": "i",
        "GetRowColumnExtentsAtIndex": "i",
    },
    "org.a11y.atspi.TableCell": {"GetRowHeaderCells": "", "GetColumnHeaderCells": "", "GetRowColumnSpan": ""},
    "org.a11y.atspi.Text": {
        "GetStringAtOffset": "iu", "GetText": "ii", "SetCaretOffset": "i", "GetTextBeforeOffset": "iu",
        "GetTextAtOffset": "iu", "GetTextAfterOffset": "iu", "GetCharacterAtOffset": "i",
        "GetAttributeValue": "is", "GetAttributes": "i", "GetDefaultAttributes": "",
        "GetCharacterExtents": "iu", "GetOffsetAtPoint": "iiu", "GetNSelections": "",
        "GetSelection": "i", "AddSelection": "ii", "RemoveSelection": "i", "SetSelection": "iii",
        "GetRangeExtents": "iiu", "GetBoundedRanges": "iiiiuuu", "GetAttributeRun": "ib",
        "GetDefaultAttributeSet": "", "ScrollSubstringTo": "iiu", "ScrollSubstringToPoint": "iiuii",
    },
    "org.a11y.atspi.Value": {},
    "org.a11y.atspi.Socket": {"Embed": "(so)", "Unembed": "(so)"},
    "org.a11y.atspi.Cache": {"GetItems": ""},
    "org.freedesktop.DBus.Properties": {"Get": "ss", "Set": "ssv", "GetAll": "s"},
    "org.freedesktop.DBus.Introspectable": {"Introspect": ""},
    "org.freedesktop.DBus.Peer": {"Ping": "", "GetMachineId": ""},
}

# Each interface's properties: name -> (signature, writable).
PROPERTIES = {
    "org.a11y.atspi.Accessible": {
        "Name": ("s", False), "Description": ("s", False), "Parent": ("(so)", False),
        "ChildCount": ("i", False), "Locale": ("s", False), "AccessibleId": ("s", False),
        "HelpText": ("s", False),
    },
    "org.a11y.atspi.Action": {"NActions": ("i", False)},
    # The registry writes the Id it gives the application.
    "org.a11y.atspi.Application": {
        "ToolkitName": ("s", False), "Version": ("s", False), "AtspiVersion": ("s", False), "Id": ("i", True),
    },
    "org.a11y.atspi.Selection": {"NSelectedChildren": ("i", False)},
    "org.a11y.atspi.Text": {"CharacterCount": ("i", False), "CaretOffset": ("i", False)},
    "org.a11y.atspi.Value": {
        "MinimumValue": ("d", False), "MaximumValue": ("d", False), "MinimumIncrement": ("d", False),
        "CurrentValue": ("d", True), "Text": ("s", False),
    },
}
