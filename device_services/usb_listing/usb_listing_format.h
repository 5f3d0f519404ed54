#pragma once

// The texts that the USB listing command writes and the front end searches for, and the file names of the two
// commands. Plain C strings.
namespace UsbListing {

// Under this key an entry holds the one further entry below it.
inline constexpr char NestedEntryKey[] = "ChildEntry";
// An entry that carries a port has this value under this key.
inline constexpr char SelectionKey[] = "EntryClass";
inline constexpr char SelectionValue[] = "SerialPort";
// The USB product name, on the device entry.
inline constexpr char ProductKey[] = "ProductName";
// The device node of a port entry, the path handed to the device tool.
inline constexpr char PortKey[] = "DevicePath";

// Descriptive keys; the search does not use them.
inline constexpr char EntryNameKey[] = "EntryName";
inline constexpr char ManufacturerKey[] = "Manufacturer";
inline constexpr char VendorIdKey[] = "VendorID";
inline constexpr char ProductIdKey[] = "ProductID";
inline constexpr char SerialNumberKey[] = "SerialNumber";
inline constexpr char BusNumberKey[] = "BusNumber";
inline constexpr char DeviceNumberKey[] = "DeviceNumber";
inline constexpr char InterfaceNumberKey[] = "InterfaceNumber";

// The two products accepted besides the display name of the product.
inline constexpr char SecondProductName[] = "KALVONIX ORBA Headset";
inline constexpr char ThirdProductName[] = "ORBA Headset";

// File names of the two commands; the program finds them in its own folder.
inline constexpr char WatchProgram[] = "orba-usb-watch";
inline constexpr char ListingProgram[] = "orba-usb-list";

} // namespace UsbListing
