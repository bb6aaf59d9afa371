// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/main/action_catalogue.h"

#include <array>

namespace tessary::gui {
namespace {

// Holds the fixed table of the program's user actions and hands it out as a read-only view. A row
// gives an action's name, English caption, keyboard shortcut, two picture names and two flags. The
// table is a compile-time constant, so there is nothing to set up before it is read and nothing in
// it changes at run time. Code that needs the actions goes through Action_Catalogue, as the table
// itself is local to this file. The four constants below exist to make the two flags at the end of
// a row readable.
constexpr bool kCheck = true;
// The opposite of kCheck, for actions that simply run. The two kinds sit side by side in the
// table: Files_List_A and its three sibling view modes are kCheck because one can be shown as
// being on, while Files_Next_ViewMode_A, which steps between modes, is kPlain.
constexpr bool kPlain = false;
constexpr bool kPending = true;
// Belongs in the last place of a row, after kCheck or kPlain. Both flags are bools, so the
// compiler accepts them in the wrong order: kReady, kCheck would read as false, true, which means
// a plain action that is pending.
constexpr bool kReady = false;

// The values are matched by position, so a text that an action lacks is written as "" to keep the
// later ones in place. Search_A, for example, reads: caption "Search", shortcut "F3", pictures
// "edit-find" and "search", checkable, ready. The first text identifies the action and must stay
// unique; pictures may repeat, as "edit-copy" does for Copy_To_A and CopyNames_A. A shortcut
// should also appear once, because Qt reports a key shared by two active actions as ambiguous and
// triggers neither. The array takes its length from the rows, so adding one needs no count to be
// changed.
constexpr std::array kActions = {
    Action_Def{"Copy_To_A", "Copy to", "", "edit-copy", "copy", kPlain, kReady},
    Action_Def{"Copy_To_Desktop_A", "Copy to desktop", "", "user-desktop", "copy", kPlain, kReady},
    Action_Def{"Execute_A", "Execute", "Ctrl+E", "system-run", "", kPlain, kReady},
    Action_Def{"CopyNames_A", "Copy names", "Shift+Ctrl+C", "edit-copy", "copy", kPlain, kReady},
    Action_Def{"Select_All_A", "Select all", "Ctrl+A", "edit-select-all", "", kPlain, kReady},
    Action_Def{"SaveAs_FileBody_A", "Save to file from storage...", "", "document-save-as", "", kPlain, kReady},
    Action_Def{"Open_FileBody_A", "Open from storage", "", "document-open", "", kPlain, kReady},
    Action_Def{"View_FileBody_A", "View from storage", "Ctrl+O", "document-preview", "", kPlain, kReady},
    Action_Def{"Pack_To_Arc_A", "Save to archive", "", "archive-insert", "", kPlain, kReady},
    Action_Def{"Extract_From_Arc_A", "Open from archive", "", "archive-extract", "", kPlain, kReady},
    Action_Def{"Report_A", "Report", "Ctrl+P", "document-print", "report", kPlain, kReady},
    Action_Def{"Open_Close_CDROM_A", "Eject CD-ROM", "F12", "media-eject", "eject", kPlain, kReady},
    Action_Def{"Close_CDROM_A", "Close CD-ROM", "", "media-optical", "disk", kPlain, kReady},
    Action_Def{"Exit_A", "Exit", "Alt+F4", "application-exit", "", kPlain, kReady},
    Action_Def{"Add_Disk_A", "Add disk", "Ctrl+N", "media-optical-recordable", "disk_add", kPlain, kReady},
    Action_Def{"Add_Disk_Here_A", "Add disk here", "", "list-add", "disk_add", kPlain, kReady},
    Action_Def{"Reg_A_Kind_Of_Disk", "Add \"a kind of disk\"", "", "list-add", "", kPlain, kReady},
    Action_Def{"Add_Group_A", "Add group", "Ctrl+G", "folder-new", "group_add", kPlain, kReady},
    Action_Def{"Add_RootGroup_A", "Add root group", "", "folder-new", "group_add", kPlain, kReady},
    Action_Def{"Del_A", "Del", "Shift+Del", "edit-delete", "delete", kPlain, kReady},
    Action_Def{"Drop_FileStorage_A", "Drop file storage", "", "edit-clear", "", kPlain, kReady},
    Action_Def{"Verify_Disk_A", "Verify disk...", "", "document-preview", "", kPlain, kReady},
    Action_Def{"Rename_A", "Rename", "F2", "edit-rename", "", kPlain, kReady},
    Action_Def{"Properties_A", "Properties", "Alt+Return", "document-properties", "info", kPlain, kReady},
    Action_Def{"Switch_Properties_A", "Switch Properties", "F5", "document-properties", "info", kPlain, kReady},
    Action_Def{"CDDB_Retrieve_A", "Extract CDDB info", "F9", "media-optical-audio", "", kPlain, kReady},
    Action_Def{"Search_A", "Search", "F3", "edit-find", "search", kCheck, kReady},
    Action_Def{"Search_in_Selected_A", "Search in selected", "Alt+F3", "edit-find", "search", kPlain, kReady},
    Action_Def{"Catalog_Overview_A", "Catalog overview", "F4", "view-list-details", "", kPlain, kReady},
    Action_Def{"Open_In_File_Manager_A", "Open catalogue in file manager", "", "system-file-manager", "", kPlain, kReady},
    Action_Def{"Search_File_In_Catalog_A", "Search file in catalog", "", "edit-find", "", kPlain, kReady},
    Action_Def{"Search_Selected_File_In_Catalog_A", "Search selected file in catalog", "", "edit-find", "", kPlain, kReady},
    Action_Def{"Search_Selected_File_On_Computer_A", "Search selected file on computer", "", "edit-find", "", kPlain, kReady},
    Action_Def{"Load_Search_Query_A", "Load search query", "", "document-open", "", kPlain, kReady},
    Action_Def{"Save_Search_Query_A", "Save search query", "", "document-save", "", kPlain, kReady},
    Action_Def{"Remove_Selected_A", "Remove selected", "", "list-remove", "", kPlain, kReady},
    Action_Def{"Crop_Selected_A", "Crop selected", "", "", "", kPlain, kReady},
    Action_Def{"Crop_Same_Items_A", "Crop same", "", "", "", kPlain, kReady},
    Action_Def{"Search_Text_in_Preview_A", "Search text in preview", "Ctrl+F3", "edit-find", "", kPlain, kReady},
    Action_Def{"Show_ToolBar_Caption_A", "Show captions", "", "", "", kCheck, kReady},
    Action_Def{"ToolBarImageLarge_A", "Image large", "", "", "", kCheck, kReady},
    Action_Def{"ToolBarCaptionList_A", "Caption list", "", "", "", kCheck, kReady},
    Action_Def{"Display_Loans_Menu_A", "Display Loans menu", "", "", "", kCheck, kReady},
    Action_Def{"Display_Disk_Utilities_Menu_A", "Display Disk utilities menu", "", "", "", kCheck, kReady},
    Action_Def{"Display_StartMacro_Menu_A", "Display Start macro menu", "", "", "", kCheck, kReady},
    Action_Def{"Files_Large_A", "Large icon", "", "view-list-icons", "", kCheck, kReady},
    Action_Def{"Files_Small_A", "Small icon", "", "view-list-tree", "", kCheck, kReady},
    Action_Def{"Files_List_A", "List", "", "view-list-text", "", kCheck, kReady},
    Action_Def{"Files_Detail_A", "Detail", "", "view-list-details", "", kCheck, kReady},
    Action_Def{"Files_Next_ViewMode_A", "View mode", "", "view-choose", "view_mode", kPlain, kReady},
    Action_Def{"SortByName_A", "by name", "", "", "", kCheck, kReady},
    Action_Def{"SortByType_A", "by type", "", "", "", kCheck, kReady},
    Action_Def{"SortBySize_A", "by size", "", "", "", kCheck, kReady},
    Action_Def{"SortByDate_A", "by date", "", "", "", kCheck, kReady},
    Action_Def{"Custom_Columns_A", "Custom columns", "", "view-list-details", "", kPlain, kReady},
    Action_Def{"Show_Splitters_A", "Show splitters", "", "", "", kPlain, kReady},
    Action_Def{"Simple_Search_Toggle_A", "Simple search", "", "", "", kCheck, kReady},
    Action_Def{"Quick_Info_Toggle_A", "Quick Info", "Ctrl+I", "help-about", "info", kCheck, kReady},
    Action_Def{"Disk_Preview_Toggle_A", "Disk preview", "Ctrl+D", "", "", kCheck, kReady},
    Action_Def{"Preview_Toggle_A", "File preview", "Ctrl+Q", "", "", kCheck, kReady},
    Action_Def{"Level_Up_A", "Up", "", "go-up", "level_up", kPlain, kReady},
    Action_Def{"Loan_This_Disk_A", "Loan this disk", "F7", "", "", kPlain, kReady},
    Action_Def{"Loan_History_Disk_A", "Loan history for disk", "Shift+F8", "", "", kPlain, kReady},
    Action_Def{"View_All_Loans_A", "View all loans", "F8", "view-list-text", "loans", kPlain, kReady},
    Action_Def{"View_Borrowers_List_A", "View borrowers list", "", "user-identity", "", kPlain, kReady},
    Action_Def{"View_Locations_List_A", "View locations list", "", "", "", kPlain, kReady},
    Action_Def{"Alt_Naming_A", "Alt naming", "Ctrl+T", "", "", kPlain, kReady},
    Action_Def{"Export_To_Exchange_A", "Export to exchange", "", "document-export", "", kPlain, kReady},
    Action_Def{"Import_From_Exchange_A", "Import from exchange", "", "document-import", "", kPlain, kReady},
    Action_Def{"Import_Scheme_Editor_A", "Import Scheme editor", "", "", "", kPlain, kReady},
    Action_Def{"Assign_Code_For_Disks_A", "Codify", "", "", "", kPlain, kReady},
    Action_Def{"Options_A", "Options...", "Ctrl+F10", "configure", "", kPlain, kReady},
    Action_Def{"Help_A", "Help", "F1", "help-contents", "help", kPlain, kReady},
    Action_Def{"Keyboard_Help_A", "Keyboard", "", "input-keyboard", "", kPlain, kReady},
    Action_Def{"Show_StartUp_A", "StartUp", "", "", "", kCheck, kReady},
    Action_Def{"Tessary_Homepage_A", "Tessary Homepage", "", "go-home", "", kPlain, kReady},
    Action_Def{"Online_information_A", "Online information", "", "help-browser", "", kPlain, kReady},
    Action_Def{"About_A", "About Tessary", "", "help-about", "", kPlain, kReady},
    Action_Def{"Show_Action_A", "Show", "", "", "", kPlain, kReady},
};

}  // namespace

// The span points straight at kActions and copies nothing. The array has static storage, so
// callers may keep the span, or pointers to its rows, for as long as the program runs. Its length
// is that of the table and its order is the order of the rows, so a caller that walks it meets
// Copy_To_A first and Show_Action_A last. A position in it is not a lasting key, since inserting a
// row shifts those after it; the name is.
std::span<const Action_Def> Action_Catalogue() { return kActions; }

}  // namespace tessary::gui
