/*
 * Patches a minidump in place: the header leads to the stream directory, the directory to the
 * module list, and a module entry with an empty CodeView location gets the record found in the
 * process's memory. Records go to the end of the file and only the entry's size and offset change,
 * so nothing already in the dump moves. The image headers are read from the process and not from
 * disk, so its memory has to stay readable until the last module is done.
 */
#include "shell/minidump_codeview.h"

#include <dbghelp.h>

#include <cstring>
#include <vector>

namespace {

// "MDMP" in the file's byte order (dbghelp.h's MINIDUMP_SIGNATURE, without
// its multi-character constant).
constexpr ULONG32 kMinidumpSignature = 0x504d444d;

// The OVERLAPPED carries the position, so a read does not rely on where an earlier call left the
// file pointer. Offset 0x100000010 splits into OffsetHigh 1 and Offset 0x10.
bool ReadAt(HANDLE file, ULONG64 offset, void* buffer, DWORD size) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  if (!::ReadFile(file, buffer, size, &read, &at)) return false;
  // ReadFile can succeed with fewer bytes when the range crosses the end of the file. That sets no
  // error, so one is set here for the caller.
  if (read != size) {
    ::SetLastError(ERROR_HANDLE_EOF);
    return false;
  }
  return true;
}

bool WriteAt(HANDLE file, ULONG64 offset, const void* buffer, DWORD size) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD written = 0;
  return ::WriteFile(file, buffer, size, &written, &at) && written == size;
}

// A CodeView record is a signature, a GUID, an age and a path; longer ones
// are not ours to copy.
constexpr DWORD kMaxCodeViewRecordBytes = 4096;
constexpr DWORD kMaxDebugEntries = 64;

bool ReadRemote(HANDLE process, ULONG64 address, void* buffer, SIZE_T size) {
  SIZE_T read = 0;
  return ::ReadProcessMemory(process, reinterpret_cast<const void*>(address),
                             buffer, size, &read) &&
         read == size;
}

// The CodeView record of the image loaded at `base` in `process`; empty
// when it has none or it cannot be read.
std::vector<BYTE> CodeViewRecord(HANDLE process, ULONG64 base) {
  IMAGE_DOS_HEADER dos;
  // e_lfanew is signed: a negative value would turn into a huge offset in the cast below.
  if (!ReadRemote(process, base, &dos, sizeof(dos)) ||
      dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew <= 0) {
    return {};
  }
  IMAGE_NT_HEADERS64 nt;
  // The magic is checked because a 32-bit optional header has another layout, which would put the
  // data directories at other offsets.
  if (!ReadRemote(process, base + static_cast<ULONG64>(dos.e_lfanew), &nt,
                  sizeof(nt)) ||
      nt.Signature != IMAGE_NT_SIGNATURE ||
      nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC ||
      nt.OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_DEBUG) {
    return {};
  }
  const IMAGE_DATA_DIRECTORY& directory =
      nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DEBUG];
  DWORD count = directory.Size / sizeof(IMAGE_DEBUG_DIRECTORY);
  if (directory.VirtualAddress == 0 || count == 0) return {};
  if (count > kMaxDebugEntries) count = kMaxDebugEntries;
  std::vector<IMAGE_DEBUG_DIRECTORY> entries(count);
  if (!ReadRemote(process, base + directory.VirtualAddress, entries.data(),
                  count * sizeof(IMAGE_DEBUG_DIRECTORY))) {
    return {};
  }
  for (const IMAGE_DEBUG_DIRECTORY& entry : entries) {
    // A zero AddressOfRawData means the data is not mapped with the image, so it cannot be read
    // from memory.
    if (entry.Type != IMAGE_DEBUG_TYPE_CODEVIEW ||
        entry.AddressOfRawData == 0 || entry.SizeOfData == 0 ||
        entry.SizeOfData > kMaxCodeViewRecordBytes) {
      continue;
    }
    std::vector<BYTE> record(entry.SizeOfData);
    if (!ReadRemote(process, base + entry.AddressOfRawData, record.data(),
                    record.size())) {
      return {};
    }
    return record;
  }
  return {};
}

}  // namespace

bool AddCodeViewRecords(HANDLE file, HANDLE process) {
  MINIDUMP_HEADER header;
  if (!ReadAt(file, 0, &header, sizeof(header))) return false;
  if (header.Signature != kMinidumpSignature) {
    ::SetLastError(ERROR_BAD_FORMAT);
    return false;
  }
  std::vector<MINIDUMP_DIRECTORY> streams(header.NumberOfStreams);
  if (!ReadAt(file, header.StreamDirectoryRva, streams.data(),
              static_cast<DWORD>(streams.size() * sizeof(streams[0])))) {
    return false;
  }
  LARGE_INTEGER end;
  if (!::GetFileSizeEx(file, &end)) return false;
  for (const MINIDUMP_DIRECTORY& stream : streams) {
    if (stream.StreamType != ModuleListStream) continue;
    ULONG32 count = 0;
    RVA list = stream.Location.Rva;
    if (!ReadAt(file, list, &count, sizeof(count))) return false;
    for (ULONG32 i = 0; i < count; ++i) {
      // With the list at 1000 and 108-byte entries, entry 2 is at 1000 + 4 + 216 = 1220.
      ULONG64 at = list + sizeof(count) + ULONG64{i} * sizeof(MINIDUMP_MODULE);
      MINIDUMP_MODULE module;
      if (!ReadAt(file, at, &module, sizeof(module))) return false;
      if (module.CvRecord.DataSize != 0) continue;
      std::vector<BYTE> record = CodeViewRecord(process, module.BaseOfImage);
      // An RVA has 32 bits, so a record that would end beyond MAXDWORD is skipped, not treated as
      // a failure.
      if (record.empty() ||
          static_cast<ULONG64>(end.QuadPart) > MAXDWORD - record.size())
        continue;
      // The record is written before the entry that refers to it: a failure in between leaves
      // unused bytes at the end, not an entry pointing at nothing.
      if (!WriteAt(file, end.QuadPart, record.data(),
                   static_cast<DWORD>(record.size()))) {
        return false;
      }
      module.CvRecord.DataSize = static_cast<ULONG32>(record.size());
      module.CvRecord.Rva = static_cast<RVA>(end.QuadPart);
      end.QuadPart += record.size();
      if (!WriteAt(file, at, &module, sizeof(module))) return false;
    }
  }
  return true;
}
