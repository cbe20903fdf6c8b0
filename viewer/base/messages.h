// The viewer's fixed messages: the caption and text of every box the viewer
// shows, and of the reports the tool and the web page make through the same
// sink, in one table for every front end.
//
// Kept word for word on purpose.  These captions and texts are the system's
// own, odd numbers, capitals, spaces and typos included ("Error: (135235)"
// beside "Error:(345636)", "Cannot Allocate EULA.", "export too:"): users
// quote them, support notes look them up and scripts wait for them.  Change
// none of them, and write a new one the way its neighbours are written.
//
// A text with printf fields (%s, %u, %lu) is filled by the message sink:
// show_error(DATA_FILE_TOO_SHORT, file, name) (see message_sink.h), which
// checks while compiling that the values given fit the fields.  A text
// without fields is shown as it stands and holds no '%'.
#pragma once

namespace kelvora {

// One box: its caption (the short tag in the title bar) and its text.
struct Message {
  const char* Caption;
  const char* Text;
};

// The viewer file (loading the container, its regions and the licence).
inline constexpr Message VIEWER_FILE_NOT_OPENED{"Error: (522523)",
                                                "Cannot open viewer file for reading. Aborting."};
inline constexpr Message VIEWER_FILE_NOT_READ{"Error: (522524)",
                                              "Cannot read the viewer file. Aborting."};
inline constexpr Message VIEWER_FILE_CORRUPT{"Error: (53673224)",
                                             "Corrupt! - re-build your Kelvora."};
// %s: a region's name, below.
inline constexpr Message REGION_PAST_END{
    "Error: (53673225)", "Corrupt! - the %s region runs past the end of the viewer file."};
inline constexpr Message LICENCE_NOT_ALLOCATED{"Error: (135235)", "Cannot Allocate EULA."};
inline constexpr Message FONT_NOT_ALLOCATED{"Error: (135235)", "Cannot Allocate Custom Font."};
inline constexpr Message REGION_NOT_ALLOCATED{"Error: (135235)", "Cannot allocate the %s."};
inline constexpr Message CATALOGUE_NOT_OPENED{"Error: 14301",
                                              "Cannot open viewer file to decrypt tree items..."};
inline constexpr Message CATALOGUE_NOT_ALLOCATED{"Error: 14302",
                                                 "Cannot allocate viewer tree items..."};
// The regions' names in those texts.
inline constexpr const char* CATALOGUE_REGION = "catalogue";
inline constexpr const char* LICENCE_REGION = "licence";
inline constexpr const char* SETTINGS_REGION = "settings";
inline constexpr const char* BACKGROUND_REGION = "background picture";
inline constexpr const char* LOGO_REGION = "logo picture";
inline constexpr const char* FONT_REGION = "font";
inline constexpr const char* UNKNOWN_REGION = "unknown";

// The password gate: the question after a wrong password, the refusal of
// an over-long one.
inline constexpr Message PASSWORD_RETRY{
    "Password Incorrect.",
    "Password incorrect, do you want to try again?\r\n\r\n( case sensitive - "
    "make sure \"CAPS LOCK\" is not on )"};
inline constexpr Message PASSWORD_TOO_LONG{
    "Password Incorrect.", "The password is longer than 254 characters and cannot be right."};

// The start-up assets: pictures, custom font, icons and animation frames.
// %s: the path the picture was to be written to.
inline constexpr Message BACKGROUND_NOT_LOADED{"Error: (823409)",
                                               "Cannot load background image [%s]. Aborting."};
inline constexpr Message LOGO_NOT_LOADED{"Error: (823409)",
                                         "Cannot load logo image [%s]. Aborting."};
inline constexpr Message FONT_NOT_SET{"Error:(67345526)", "Cannot set custom font."};
inline constexpr Message FONT_FILE_NAME_MISSING{"Error:(67345524)",
                                                "cannot get fontfilename from path."};
inline constexpr Message FOLDER_ICONS_NOT_LOADED{"Error: 123", "Cannot load Root icon"};
inline constexpr Message FILE_ICON_NOT_LOADED{"Error: 124", "Cannot load icon 778"};
inline constexpr Message EXPORT_FRAME_NOT_LOADED{"Error: 91", "Cannot load bitmap 18"};

// The start screen.
inline constexpr Message START_SCREEN_NOT_CREATED{"Error: 29", "Cannot create the start screen."};

// The catalogue's records.  %lu: the record's number (and its kind).
inline constexpr Message RECORD_PAST_END{
    "Error: 14303", "Catalogue record %lu runs past the end of the catalogue."};
inline constexpr Message RECORD_NAME_TOO_LONG{
    "Error: 14304", "Catalogue record %lu has a name longer than 255 bytes."};
inline constexpr Message RECORD_DATA_FILE_TOO_LONG{
    "Error: 14305", "Catalogue record %lu has a data file name longer than 255 bytes."};
inline constexpr Message RECORD_KIND_UNKNOWN{"Error: 14306",
                                             "Catalogue record %lu is of an unknown kind (%lu)."};
// An entry that cannot be added says both.
inline constexpr Message ITEM_NOT_ADDED{"Error: (3423)", "Cannot add kelvora item."};
inline constexpr Message ITEM_NOT_FOUND{"Error: 100", "cannot get ptr to CryptItem."};

// The folder tree and the file list.
inline constexpr Message TREE_IMAGES_NOT_CREATED{"Error: 101", "Cannot create image list..."};
inline constexpr Message TREE_ICON_NOT_ADDED{"Error: 36", "Cannot add icon..."};
inline constexpr Message TREE_ITEM_NOT_ADDED{"Error: 100", "cannot add item...( load layout )"};
inline constexpr Message NAME_COLUMN_NOT_ADDED{"Error: 34", "Cannot set current directory..."};
inline constexpr Message SIZE_COLUMN_NOT_ADDED{"Error: 35", "Cannot set current directory..."};
inline constexpr Message ICON_INDEX_EXCEEDED{"WARNING (642456L):", "Icon index has been exceeded."};
inline constexpr Message LIST_IMAGES_NOT_CREATED{"Error: 111336",
                                                 "Cannot create image list ( file list - setup )."};
inline constexpr Message LIST_ICON_NOT_ADDED{"Error: 821a", "Cannot add icon. "};
inline constexpr Message LIST_ROW_NOT_ADDED{"Error: 76", "Cannot add default icon."};
inline constexpr Message LIST_NOT_CLEARED{"Error: 63", "Cannot delete all image list items.."};

// The extraction engine: data files, the export's names and directories.
// Every front end's export and View/Open reports these.
inline constexpr Message DAT_FILE_NOT_OPENED{"Error:(345634)", "Cannot open .dat file."};
// The tool's, said once per data file.  %s: the data file, the system's reason.
inline constexpr Message DATA_FILE_MISSING{
    "Error:(345634)", "Cannot open the data file %s: %s; the files it holds are not read."};
// %s: the stored data file name, why it is refused.
inline constexpr Message DATA_FILE_REFUSED{"Error:(345635)", "Cannot open the data file [%s]: %s."};
// %s: the data file's name in the image, the image's reason.
inline constexpr Message DATA_FILE_NOT_IN_IMAGE{"Error:(345634)",
                                                "Cannot open the data file %s: %s."};
// %s: the data file, the entry.
inline constexpr Message DATA_FILE_TOO_SHORT{"Error:(345638)",
                                             "The data file %s is too short for [%s]."};
// %s: the data file, the entry, the tool's detail (empty elsewhere).
inline constexpr Message DATA_FILE_NOT_READ{"Error:(345640)",
                                            "Cannot read the data file %s for [%s].%s"};
// %s: the entry, why its name cannot be written.
inline constexpr Message EXPORT_NAME_REFUSED{"Error:(345636)", "Cannot export [%s]: %s."};
inline constexpr Message OPEN_NAME_REFUSED{"Error:(345636)", "Cannot open [%s]: %s."};
inline constexpr Message EXPORT_PATH_TOO_LONG{
    "Error:(345637)", "Cannot export [%s]: its path would be longer than 1023 characters."};
inline constexpr Message CD_DIRECTORY_TOO_LONG{"Error:(345639)",
                                               "The CD's directory is longer than 254 characters."};
// %s: the tool's detail (empty elsewhere).
inline constexpr Message EXPORT_FILE_NOT_CREATED{"Error:(34565)",
                                                 "Cannot create new export file.%s"};
// %s: the entry, the tool's detail.
inline constexpr Message EXPORT_FILE_NOT_WRITTEN{
    "Error:(34567)", "Cannot write export file [%s]; the part written was removed.%s"};
inline constexpr Message EXPORT_INTO_LINK{"Error:(4312)", "Cannot export into %s: it is a link."};
// A plain box (OK alone, no icon) whose text is the directory's path.
inline constexpr Message DIRECTORY_NOT_MADE{"Error Making Dir...(4311)", "%s"};
// The tool's: the target (or its top folder) cannot be made or written, and
// nothing more is tried.  %s: the directory, the system's reason.
inline constexpr Message TARGET_NOT_MADE{"Error:(4313)",
                                         "Cannot write to %s: %s; nothing more was extracted."};
// %s: the entry, the name it is written under, why.
inline constexpr Message EXPORTED_RENAMED{"WARNING (345642):", "[%s] is exported as [%s]: %s."};
inline constexpr Message FOLDER_EXPORTED_RENAMED{
    "WARNING (345642):", "[%s] is exported as [%s]: another entry of this export has its name."};
// %s: the folder, the root folder's name.
inline constexpr Message FOLDER_WITHOUT_PARENT{
    "WARNING (345641):", "The folder [%s] has no parent folder on the CD; it is exported into %s."};
// A file of a damaged disc.  %s: the entry's place, its unreadable bytes
// ("2048-4095, 8192-10239": first and last byte of each run).
inline constexpr Message FILE_DAMAGED_NOT_WRITTEN{
    "Error:(345643)", "Cannot read [%s] whole: bytes %s of it are unreadable; it was not written."};
inline constexpr Message FILE_DAMAGED_SALVAGED{
    "WARNING (345644):", "[%s] is written with zero bytes where it is unreadable: bytes %s."};
inline constexpr Message FILE_DAMAGED_TESTED{
    "Error:(345643)", "Cannot read [%s] whole: bytes %s of it are unreadable."};
inline constexpr Message COPY_BUFFER_NOT_ALLOCATED{"Error:", "Cannot allocate memory for file!"};
// Parts of those texts: an entry without a name, a refusal without a reason.
inline constexpr const char* UNNAMED = "(no name)";
inline constexpr const char* NAME_NOT_WRITABLE = "the name cannot be written";
// An entry's name as a report shows it.
inline const char* shown_name(const char* name) { return *name ? name : UNNAMED; }

// The Export command and its outcome.  %s: the folder, the target.
inline constexpr Message SELECT_FOLDER_TO_EXPORT{"INFO:", "You must select a folder to export it."};
inline constexpr Message EXPORT_STOPPED{"INFO:", "The export of %s to %s was stopped."};
inline constexpr Message EXPORT_FAILED{"Error: (633834)", "Cannot export folder/files."};
inline constexpr Message FOLDER_EXPORTED{"Finished:", "%s has been exported to %s."};
inline constexpr Message FILES_EXPORTED{"Finished:", "File(s) has been exported to %s."};
// The folder picker's title.
inline constexpr const char* EXPORT_TARGET_PROMPT = "Choose the directory to export too:";

// The main window, its panes, caption band and splitter.
inline constexpr Message MAIN_WINDOW_NOT_CREATED{"Error: 30", "Cannot create viewer window."};
inline constexpr Message STATUS_WINDOW_NOT_CREATED{"Error: 31", "Cannot create status window."};
inline constexpr Message TREE_WINDOW_NOT_CREATED{"Error: 30", "Cannot create Kelvora tree window."};
inline constexpr Message LIST_WINDOW_NOT_CREATED{"Error: 378",
                                                 "Cannot create Kelvora filelist window."};
inline constexpr Message FOLDERS_CAPTION_NOT_LOADED{"Error: 211", "Cannot load bitmap 1"};
inline constexpr Message FILES_CAPTION_NOT_LOADED{"Error: 212", "Cannot load bitmap 1"};
inline constexpr Message CAPTION_END_NOT_LOADED{"Error: 213", "Cannot load bitmap 1"};
inline constexpr Message SPLITTER_NOT_REGISTERED{"Error: 2552", "Cannot create Splitter Bar ( 1 )"};
inline constexpr Message DRAG_BAR_NOT_CREATED{"Error: 23456", "Cannot create Splitter Bar ( 2 )"};

// The picture loader: a plain box.
inline constexpr Message PICTURE_NOT_LOADED{"ERROR:", "OleLoad FAILED!"};

// The tool's mounted CD.  %s: the data file; %u: how many files read from it.
inline constexpr Message DATA_FILE_NOT_OPENED_FOR_ONE{
    "Error:(345634)", "The data file %s cannot be opened: reads of its %u file fail."};
inline constexpr Message DATA_FILE_NOT_OPENED_FOR_MANY{
    "Error:(345634)", "The data file %s cannot be opened: reads of its %u files fail."};
// %s: the data file, opened when the CD was mounted and closed since.
inline constexpr Message DATA_FILE_NOT_REOPENED{
    "Error:(345634)", "The data file %s cannot be opened again: reads of its files fail."};
// %s: the data file, the entry, the system's reason.
inline constexpr Message DATA_FILE_READ_FAILED{"Error:(345634)",
                                               "The data file %s cannot be read for [%s]: %s."};

// The web page's C API: a CD or image it cannot open.  %u: how many viewer
// files; %s: the image's name, why.
inline constexpr Message NO_VIEWER_IN_FOLDER{"Error:", "No viewer file in the chosen folder."};
inline constexpr Message FOLDER_HOLDS_VIEWERS{
    "Error:", "The chosen folder holds %u viewer files; choose the folder of one CD."};
inline constexpr Message IMAGE_NOT_READ{"Error:", "The image %s cannot be read: %s."};
inline constexpr Message NO_IMAGE_OPEN{"Error:", "No image is open."};
inline constexpr Message NO_VIEWER_IN_IMAGE{"Error:", "No viewer file in the root of the image."};
inline constexpr Message IMAGE_HOLDS_VIEWERS{
    "Error:", "The image holds %u viewer files in its root; choose the image of one CD."};
inline constexpr Message NO_CD_OPEN{"Error:", "No CD is open."};
inline constexpr Message CD_LOCKED{"Error:", "The CD is locked."};

}  // namespace kelvora
