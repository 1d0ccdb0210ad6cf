// Prints one device path as display-only text, without shortcut forms.
#include "bootinfo.h"

extern "C" EFI_STATUS print_device_path(const EFI_DEVICE_PATH_PROTOCOL* path,
                                        EFI_DEVICE_PATH_TO_TEXT_PROTOCOL* converter) {
    if (path == nullptr) {
        print(u"<none>\r\n");
        return EFI_SUCCESS;
    }
    CHAR16* text = converter->ConvertDevicePathToText(path, TRUE, FALSE);
    if (text == nullptr) {
        print(u"Cannot convert device path to text\r\n");
        return EFI_OUT_OF_RESOURCES;
    }
    print(text);
    print(u"\r\n");
    // The text is pool memory that the converter hands over to us.
    EFI_STATUS status = boot_services->FreePool(text);
    if (status != EFI_SUCCESS) {
        print(u"Cannot free pool memory\r\n");
    }
    return status;
}
