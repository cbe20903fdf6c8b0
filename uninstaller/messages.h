// The uninstaller's fixed messages: the caption and text of each of its
// boxes, and the reasons its warning gives.  The uninstaller shares nothing
// with the viewer, its messages included.
//
// Kept word for word on purpose.  These captions and texts are the
// program's own, capitals and typos included ("Are you Sure?", "curently"):
// users quote them, support notes look them up and scripts wait for them.
// Change none of them.
#pragma once

namespace kelvora::uninstall {

// One box: its caption and its text.
struct Message {
  const char* Caption;
  const char* Text;
};

// The question first (Yes and No), then the boxes with OK alone.
inline constexpr Message CONFIRM_REMOVAL{
    "Are you Sure?", "Are you sure you want to remove Kelvora3 from your computer?"};
inline constexpr Message PRODUCT_RUNNING{"INFO:",
                                         "Please make sure Kelvora3 is not curently running"};
inline constexpr Message PRODUCT_REMOVED{"INFO:", "Kelvora3 has been removed from your computer"};
// printf fields: the folder as given, then one of the reasons below.
inline constexpr Message FOLDER_NOT_DELETED{"WARNING (5101):",
                                            "The folder %s was not deleted: %s."};

// Why a folder of the product is not deleted.
inline constexpr const char* NOT_FULL = "it is not a full path";
inline constexpr const char* DEVICE = "it is a device path";
inline constexpr const char* BAD_NAME = "a name in it is not a folder name";
inline constexpr const char* UNRESOLVED = "its full name cannot be found";
inline constexpr const char* DRIVE_ROOT = "it is the root of a drive";
inline constexpr const char* SHARE_ROOT = "it is the root of a network share";
inline constexpr const char* ADMIN_SHARE = "it is on an administrative share";
inline constexpr const char* IS_SYSTEM = "it is one of the system's own folders";
inline constexpr const char* HOLDS_SYSTEM = "it holds one of the system's own folders";
inline constexpr const char* INSIDE_SYSTEM = "it lies inside one of the system's own folders";
inline constexpr const char* IS_LINK = "it is a link to another folder";
inline constexpr const char* LINK_ON_THE_WAY = "a folder on the way to it is a link";

}  // namespace kelvora::uninstall
