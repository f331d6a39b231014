// Records, flags and error codes of the Windows audio processing object framework,
// declared from the platform's documented x64 binary layout (MinGW ships none of them).
// Never include MinGW's partial audioapotypes.h next to this header.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <mmreg.h>

#include <cstddef>

// These are used only through pointers here, so declarations are enough.
struct IAudioMediaType;
struct IPropertyStore;
struct IMMDeviceCollection;
struct IServiceProvider;

// Time in 100-nanosecond units.
typedef LONGLONG HNSTIME;

// Bit flags; APO_FLAG_DEFAULT 0xE is the three MUST_MATCH flags together, 0x2 | 0x4 | 0x8.
enum APO_FLAG {
  APO_FLAG_NONE = 0x0,
  APO_FLAG_INPLACE = 0x1,
  APO_FLAG_SAMPLESPERFRAME_MUST_MATCH = 0x2,
  APO_FLAG_FRAMESPERSECOND_MUST_MATCH = 0x4,
  APO_FLAG_BITSPERSAMPLE_MUST_MATCH = 0x8,
  APO_FLAG_MIXER = 0x10,
  APO_FLAG_DEFAULT = 0xE,
};

// Values of APO_CONNECTION_PROPERTY::u32BufferFlags.
enum APO_BUFFER_FLAGS {
  BUFFER_INVALID = 0,
  BUFFER_VALID = 1,
  BUFFER_SILENT = 2,
};

// Values of APO_CONNECTION_DESCRIPTOR::Type.
enum APO_CONNECTION_BUFFER_TYPE {
  APO_CONNECTION_BUFFER_TYPE_ALLOCATED = 0,
  APO_CONNECTION_BUFFER_TYPE_EXTERNAL = 1,
  APO_CONNECTION_BUFFER_TYPE_DEPENDANT = 2,
};

enum AUDIO_SYSTEMEFFECT_STATE {
  AUDIO_SYSTEMEFFECT_STATE_OFF = 0,
  AUDIO_SYSTEMEFFECT_STATE_ON = 1,
};

// What an audio processing object tells the audio engine about itself. The interface list
// really has u32NumAPOInterfaces entries; the declared array holds the first.
struct APO_REG_PROPERTIES {
  CLSID clsid;
  APO_FLAG Flags;
  WCHAR szFriendlyName[256];
  WCHAR szCopyrightInfo[256];
  UINT32 u32MajorVersion;
  UINT32 u32MinorVersion;
  UINT32 u32MinInputConnections;
  UINT32 u32MaxInputConnections;
  UINT32 u32MinOutputConnections;
  UINT32 u32MaxOutputConnections;
  UINT32 u32MaxInstances;
  // The declared entry makes sizeof 1,076 + 16 = 1,092. A record with three interfaces needs 1,076
  // + 3 * 16 = 1,124 bytes.
  UINT32 u32NumAPOInterfaces;
  IID iidAPOInterfaceList[1];
};

// There is no pointer inside, so every field packs at 4 bytes: a 16-byte GUID and five 4-byte
// fields make 36.
struct UNCOMPRESSEDAUDIOFORMAT {
  GUID guidFormatType;
  DWORD dwSamplesPerFrame;
  DWORD dwBytesPerSampleContainer;
  DWORD dwValidBitsPerSample;
  FLOAT fFramesPerSecond;
  DWORD dwChannelMask;
};

struct APO_CONNECTION_DESCRIPTOR {
  // The 4-byte Type is followed by 4 bytes of padding, since pBuffer is pointer-sized on x64 and
  // starts at 8.
  APO_CONNECTION_BUFFER_TYPE Type;
  UINT_PTR pBuffer;
  UINT32 u32MaxFrameCount;
  // After u32MaxFrameCount at 16, padding aligns this pointer to 24; the signature at 32 plus tail
  // padding gives a size of 40.
  IAudioMediaType* pFormat;
  UINT32 u32Signature;
};

struct APO_CONNECTION_PROPERTY {
  // pBuffer holds the buffer address as an integer. The record's 20 bytes of fields pad to 24 for
  // its 8-byte alignment.
  UINT_PTR pBuffer;
  UINT32 u32ValidFrameCount;
  APO_BUFFER_FLAGS u32BufferFlags;
  UINT32 u32Signature;
};

// cbSize comes first so the receiver can tell from its value which init record follows. The struct
// is 4 + 16 = 20 bytes, with no padding.
struct APOInitBaseStruct {
  UINT32 cbSize;
  CLSID clsid;
};

struct APOInitSystemEffects {
  // The 20-byte base pads to 24 before the first pointer, and four pointers end at 56.
  APOInitBaseStruct APOInit;
  IPropertyStore* pAPOEndpointProperties;
  IPropertyStore* pAPOSystemEffectsProperties;
  void* pReserved;
  IMMDeviceCollection* pDeviceCollection;
};

struct APOInitSystemEffects2 {
  APOInitBaseStruct APOInit;
  IPropertyStore* pAPOEndpointProperties;
  IPropertyStore* pAPOSystemEffectsProperties;
  void* pReserved;
  IMMDeviceCollection* pDeviceCollection;
  // Two UINTs end at 64, the GUID at 80 and the BOOL at 84, with tail padding to 88.
  UINT nSoftwareIoDeviceInCollection;
  UINT nSoftwareIoConnectorIndex;
  GUID AudioProcessingMode;
  BOOL InitializeForDiscoveryOnly;
};

struct APOInitSystemEffects3 {
  APOInitBaseStruct APOInit;
  IPropertyStore* pAPOEndpointProperties;
  // With one pointer fewer than APOInitSystemEffects2, every later field sits 8 bytes lower and
  // the size is 80. Because of that difference, MakeApoInitData picks the mode field by size
  // alone.
  IServiceProvider* pServiceProvider;
  IMMDeviceCollection* pDeviceCollection;
  UINT nSoftwareIoDeviceInCollection;
  UINT nSoftwareIoConnectorIndex;
  GUID AudioProcessingMode;
  BOOL InitializeForDiscoveryOnly;
};

// 16 + 4 + 4 = 24 bytes, with no padding.
struct AUDIO_SYSTEMEFFECT {
  GUID id;
  BOOL canSetState;
  AUDIO_SYSTEMEFFECT_STATE state;
};

// The audio engine and the effect exchange these records across a DLL boundary: the
// layout must be exactly the platform's.
static_assert(sizeof(APO_REG_PROPERTIES) == 1092, "APO_REG_PROPERTIES size");
// Each offset follows from the field sizes above: seven UINT32s after u32MajorVersion at 1,044
// bring u32NumAPOInterfaces to 1,072.
static_assert(offsetof(APO_REG_PROPERTIES, Flags) == 16, "APO_REG_PROPERTIES.Flags");
static_assert(offsetof(APO_REG_PROPERTIES, szFriendlyName) == 20, "szFriendlyName");
static_assert(offsetof(APO_REG_PROPERTIES, szCopyrightInfo) == 532, "szCopyrightInfo");
static_assert(offsetof(APO_REG_PROPERTIES, u32MajorVersion) == 1044, "u32MajorVersion");
static_assert(offsetof(APO_REG_PROPERTIES, u32MaxInstances) == 1068, "u32MaxInstances");
static_assert(offsetof(APO_REG_PROPERTIES, u32NumAPOInterfaces) == 1072, "u32NumAPOInterfaces");
static_assert(offsetof(APO_REG_PROPERTIES, iidAPOInterfaceList) == 1076, "iidAPOInterfaceList");

// A changed field type or an inserted field breaks the build here instead of breaking the binary
// exchange.
static_assert(sizeof(UNCOMPRESSEDAUDIOFORMAT) == 36, "UNCOMPRESSEDAUDIOFORMAT size");
static_assert(offsetof(UNCOMPRESSEDAUDIOFORMAT, dwSamplesPerFrame) == 16, "dwSamplesPerFrame");
static_assert(offsetof(UNCOMPRESSEDAUDIOFORMAT, fFramesPerSecond) == 28, "fFramesPerSecond");
static_assert(offsetof(UNCOMPRESSEDAUDIOFORMAT, dwChannelMask) == 32, "dwChannelMask");

static_assert(sizeof(APO_CONNECTION_DESCRIPTOR) == 40, "APO_CONNECTION_DESCRIPTOR size");
static_assert(offsetof(APO_CONNECTION_DESCRIPTOR, pBuffer) == 8, "descriptor pBuffer");
static_assert(offsetof(APO_CONNECTION_DESCRIPTOR, u32MaxFrameCount) == 16, "u32MaxFrameCount");
static_assert(offsetof(APO_CONNECTION_DESCRIPTOR, pFormat) == 24, "pFormat");
static_assert(offsetof(APO_CONNECTION_DESCRIPTOR, u32Signature) == 32, "descriptor signature");

static_assert(sizeof(APO_CONNECTION_PROPERTY) == 24, "APO_CONNECTION_PROPERTY size");
static_assert(offsetof(APO_CONNECTION_PROPERTY, u32ValidFrameCount) == 8, "u32ValidFrameCount");
static_assert(offsetof(APO_CONNECTION_PROPERTY, u32BufferFlags) == 12, "u32BufferFlags");
static_assert(offsetof(APO_CONNECTION_PROPERTY, u32Signature) == 16, "property signature");

// The clsid at 4 shows that GUID alignment is 4, so the base has no padding.
static_assert(sizeof(APOInitBaseStruct) == 20, "APOInitBaseStruct size");
static_assert(offsetof(APOInitBaseStruct, clsid) == 4, "APOInitBaseStruct.clsid");

static_assert(sizeof(APOInitSystemEffects) == 56, "APOInitSystemEffects size");
static_assert(offsetof(APOInitSystemEffects, pAPOEndpointProperties) == 24, "endpoint properties");
static_assert(offsetof(APOInitSystemEffects, pDeviceCollection) == 48, "device collection");

static_assert(sizeof(APOInitSystemEffects2) == 88, "APOInitSystemEffects2 size");
static_assert(offsetof(APOInitSystemEffects2, nSoftwareIoDeviceInCollection) == 56, "io device");
static_assert(offsetof(APOInitSystemEffects2, AudioProcessingMode) == 64, "mode of 2");
static_assert(offsetof(APOInitSystemEffects2, InitializeForDiscoveryOnly) == 80, "discovery of 2");

static_assert(sizeof(APOInitSystemEffects3) == 80, "APOInitSystemEffects3 size");
static_assert(offsetof(APOInitSystemEffects3, pServiceProvider) == 32, "service provider");
static_assert(offsetof(APOInitSystemEffects3, nSoftwareIoDeviceInCollection) == 48, "io device 3");
static_assert(offsetof(APOInitSystemEffects3, AudioProcessingMode) == 56, "mode of 3");
static_assert(offsetof(APOInitSystemEffects3, InitializeForDiscoveryOnly) == 72, "discovery of 3");

static_assert(sizeof(AUDIO_SYSTEMEFFECT) == 24, "AUDIO_SYSTEMEFFECT size");
static_assert(offsetof(AUDIO_SYSTEMEFFECT, canSetState) == 16, "canSetState");
static_assert(offsetof(AUDIO_SYSTEMEFFECT, state) == 20, "state");

// Error codes of the framework (facility 0x87D).
constexpr HRESULT APOERR_ALREADY_INITIALIZED = static_cast<HRESULT>(0x887D0001);
// Each code has the severity bit set, so FAILED() is true for every one; the low word counts 1 to
// 0xA.
constexpr HRESULT APOERR_NOT_INITIALIZED = static_cast<HRESULT>(0x887D0002);
constexpr HRESULT APOERR_FORMAT_NOT_SUPPORTED = static_cast<HRESULT>(0x887D0003);
constexpr HRESULT APOERR_INVALID_APO_CLSID = static_cast<HRESULT>(0x887D0004);
constexpr HRESULT APOERR_BUFFERS_OVERLAP = static_cast<HRESULT>(0x887D0005);
constexpr HRESULT APOERR_NOT_LOCKED = static_cast<HRESULT>(0x887D0006);
constexpr HRESULT APOERR_NUM_CONNECTIONS_INVALID = static_cast<HRESULT>(0x887D0007);
constexpr HRESULT APOERR_INVALID_OUTPUT_MAXFRAMECOUNT = static_cast<HRESULT>(0x887D0008);
constexpr HRESULT APOERR_INVALID_CONNECTION_FORMAT = static_cast<HRESULT>(0x887D0009);
constexpr HRESULT APOERR_APO_LOCKED = static_cast<HRESULT>(0x887D000A);

// IAudioMediaType::IsEqual result flags.
constexpr DWORD AUDIOMEDIATYPE_EQUAL_FORMAT_TYPES = 0x2;
// These are separate bits, so IsEqual can report several at once.
constexpr DWORD AUDIOMEDIATYPE_EQUAL_FORMAT_DATA = 0x4;
constexpr DWORD AUDIOMEDIATYPE_EQUAL_FORMAT_USER_DATA = 0x8;

// Sample format subtypes. MinGW's mmreg.h spells the platform names as macros that need
// link-time GUID definitions, so these carry names of their own.
constexpr GUID kSubtypeIeeeFloat = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
// Compare these with UNCOMPRESSEDAUDIOFORMAT::guidFormatType.
constexpr GUID kSubtypePcm = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Signal processing modes that the audio engine hands over in Initialize.
constexpr GUID AUDIO_SIGNALPROCESSINGMODE_DEFAULT = {
    0xC18E2F7E, 0x933D, 0x4965, {0xB7, 0xD1, 0x1E, 0xEF, 0x22, 0x8D, 0x2A, 0xF3}};
// MakeApoInitData copies one of these into the AudioProcessingMode field.
constexpr GUID AUDIO_SIGNALPROCESSINGMODE_RAW = {
    0x9E90EA20, 0xB493, 0x4FD1, {0xA1, 0xA8, 0x7E, 0x13, 0x61, 0xA9, 0x56, 0xCF}};
constexpr GUID AUDIO_SIGNALPROCESSINGMODE_COMMUNICATIONS = {
    0x98951333, 0xB9CD, 0x48B1, {0xA0, 0xA3, 0xFF, 0x40, 0x68, 0x2D, 0x73, 0xF7}};
constexpr GUID AUDIO_SIGNALPROCESSINGMODE_SPEECH = {
    0xFC1CFC9B, 0xB9D6, 0x4CFA, {0xB5, 0xE0, 0x4B, 0xB2, 0x16, 0x68, 0x78, 0xB2}};
constexpr GUID AUDIO_SIGNALPROCESSINGMODE_MEDIA = {
    0x4780004E, 0x7133, 0x41D8, {0x8C, 0x74, 0x66, 0x0D, 0xAD, 0xD2, 0xC0, 0xEE}};
constexpr GUID AUDIO_SIGNALPROCESSINGMODE_MOVIE = {
    0xB26FEB0D, 0xEC94, 0x477C, {0x94, 0x94, 0xD1, 0xAB, 0x8E, 0x75, 0x3F, 0x6E}};
constexpr GUID AUDIO_SIGNALPROCESSINGMODE_NOTIFICATION = {
    0x9CF2A70B, 0xF377, 0x403B, {0xBD, 0x6B, 0x36, 0x08, 0x63, 0xE0, 0x35, 0x5C}};
