// COM interfaces of the Windows audio processing object framework, in the platform's
// vtable order, with their interface ids. Methods after IUnknown's three, in slot order.
#pragma once

#include "apo_types.h"

// QueryInterface matches on these ids, so each must equal the platform's value byte for byte.
inline constexpr IID IID_IAudioMediaType = {
    0x4E997F73, 0xB71F, 0x4798, {0x87, 0x3B, 0xED, 0x7D, 0xFC, 0xF1, 0x5B, 0x4D}};
inline constexpr IID IID_IAudioProcessingObject = {
    0xFD7F2B29, 0x24D0, 0x4B5C, {0xB1, 0x77, 0x59, 0x2C, 0x39, 0xF9, 0xCA, 0x10}};
inline constexpr IID IID_IAudioProcessingObjectRT = {
    0x9E1D6A6D, 0xDDBC, 0x4E95, {0xA4, 0xC7, 0xAD, 0x64, 0xBA, 0x37, 0x84, 0x6C}};
inline constexpr IID IID_IAudioProcessingObjectConfiguration = {
    0x0E5ED805, 0xABA6, 0x49C3, {0x8F, 0x9A, 0x2B, 0x8C, 0x88, 0x9C, 0x4F, 0xA8}};
inline constexpr IID IID_IAudioSystemEffects = {
    0x5FA00F27, 0xADD6, 0x499A, {0x8A, 0x9D, 0x6B, 0x98, 0x52, 0x1F, 0xA7, 0x5B}};
inline constexpr IID IID_IAudioSystemEffects2 = {
    0xBAFE99D2, 0x7436, 0x44CE, {0x9E, 0x0E, 0x4D, 0x89, 0xAF, 0xBF, 0xFF, 0x56}};
inline constexpr IID IID_IAudioSystemEffects3 = {
    0xC58B31CD, 0xFC6A, 0x4255, {0xBC, 0x1F, 0xAD, 0x29, 0xBB, 0x0A, 0x4A, 0x17}};

// A stream format as the audio engine and the effects pass it around.
struct IAudioMediaType : public IUnknown {
  // Each interface's methods must stay in this order. The other side of the DLL boundary calls by
  // vtable slot, not by name, so a moved or inserted method shifts every later slot.
  virtual HRESULT STDMETHODCALLTYPE IsCompressedFormat(BOOL* compressed) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsEqual(IAudioMediaType* other, DWORD* flags) = 0;
  // Returns the format pointer itself, with no HRESULT to check.
  virtual const WAVEFORMATEX* STDMETHODCALLTYPE GetAudioFormat() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUncompressedAudioFormat(
      UNCOMPRESSEDAUDIOFORMAT* format) = 0;
};

// The non-real-time part of an effect.
struct IAudioProcessingObject : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLatency(HNSTIME* time) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRegistrationProperties(APO_REG_PROPERTIES** props) = 0;
  // pbyData is an APOInitBaseStruct-led record of cbDataSize bytes, such as one built by
  // MakeApoInitData.
  virtual HRESULT STDMETHODCALLTYPE Initialize(UINT32 cbDataSize, BYTE* pbyData) = 0;
  // opposite is the format on the other side of the effect and requested is the one asked for;
  // supported receives the format offered.
  virtual HRESULT STDMETHODCALLTYPE IsInputFormatSupported(
      IAudioMediaType* opposite, IAudioMediaType* requested, IAudioMediaType** supported) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsOutputFormatSupported(
      IAudioMediaType* opposite, IAudioMediaType* requested, IAudioMediaType** supported) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInputChannelCount(UINT32* count) = 0;
};

// The part that runs on the audio engine's real-time thread.
struct IAudioProcessingObjectRT : public IUnknown {
  // Returns nothing, so the real-time path cannot report a failure through its result.
  virtual void STDMETHODCALLTYPE APOProcess(UINT32 inputCount,
                                            APO_CONNECTION_PROPERTY** inputs,
                                            UINT32 outputCount,
                                            APO_CONNECTION_PROPERTY** outputs) = 0;
  // These two convert a frame count on one side of the effect into the count on the other side.
  virtual UINT32 STDMETHODCALLTYPE CalcInputFrames(UINT32 outputFrameCount) = 0;
  virtual UINT32 STDMETHODCALLTYPE CalcOutputFrames(UINT32 inputFrameCount) = 0;
};

struct IAudioProcessingObjectConfiguration : public IUnknown {
  // Each side is a count and an array of that many descriptor pointers.
  virtual HRESULT STDMETHODCALLTYPE LockForProcess(UINT32 inputCount,
                                                   APO_CONNECTION_DESCRIPTOR** inputs,
                                                   UINT32 outputCount,
                                                   APO_CONNECTION_DESCRIPTOR** outputs) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnlockForProcess() = 0;
};

// Marks a system effect; no methods of its own.
struct IAudioSystemEffects : public IUnknown {};

// IAudioSystemEffects adds no slots, so GetEffectsList directly follows IUnknown's three.
struct IAudioSystemEffects2 : public IAudioSystemEffects {
  virtual HRESULT STDMETHODCALLTYPE GetEffectsList(GUID** effectIds, UINT* count,
                                                   HANDLE event) = 0;
};

struct IAudioSystemEffects3 : public IAudioSystemEffects2 {
  // Inheriting from IAudioSystemEffects2 puts these two slots after GetEffectsList.
  virtual HRESULT STDMETHODCALLTYPE GetControllableSystemEffectsList(
      AUDIO_SYSTEMEFFECT** effects, UINT* count, HANDLE event) = 0;
  // The effect id is passed by value.
  virtual HRESULT STDMETHODCALLTYPE SetAudioSystemEffectState(
      GUID effectId, AUDIO_SYSTEMEFFECT_STATE state) = 0;
};
