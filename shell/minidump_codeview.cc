/*
 * Walks a minidump's stream directory to its module list and fills in the CodeView record of
 * entries that lack one. The record comes from the image in this process's memory, goes to the end
 * of the file, and the entry is then rewritten to point at it. This works only in the process the
 * dump describes, while its modules still sit at the recorded bases.
 */
#include "shell/minidump_codeview.h"

#include <dbghelp.h>

#include <cstring>
#include <vector>

namespace {

// "MDMP" in the file's byte order (dbghelp.h's MINIDUMP_SIGNATURE, without
// its multi-character constant).
constexpr ULONG32 kMinidumpSignature = 0x504d444d;

// The OVERLAPPED structure carries the file position, split into two 32-bit halves, so no separate
// seek is needed. A short read counts as a failure and gets an error code of its own, as ReadFile
// has set none.
bool ReadAt(HANDLE file, ULONG64 offset, void* buffer, DWORD size) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  if (!::ReadFile(file, buffer, size, &read, &at)) return false;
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

// The CodeView record of the image loaded at `base` (which must stay
// loaded while this runs); empty when it has none.
std::vector<BYTE> CodeViewRecord(const BYTE* base) {
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return {};
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  // The debug entry has index 6, so an image that declares 6 or fewer directories has none.
  if (nt->Signature != IMAGE_NT_SIGNATURE ||
      nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_DEBUG) {
    return {};
  }
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DEBUG];
  auto* entries = reinterpret_cast<const IMAGE_DEBUG_DIRECTORY*>(
      base + directory.VirtualAddress);
  size_t count = directory.Size / sizeof(IMAGE_DEBUG_DIRECTORY);
  for (size_t i = 0; directory.VirtualAddress != 0 && i < count; ++i) {
    // An address of 0 means the data is not mapped into memory, so it cannot be read through the
    // base.
    if (entries[i].Type != IMAGE_DEBUG_TYPE_CODEVIEW ||
        entries[i].AddressOfRawData == 0) {
      continue;
    }
    const BYTE* record = base + entries[i].AddressOfRawData;
    return std::vector<BYTE>(record, record + entries[i].SizeOfData);
  }
  return {};
}

// The record of the module that is loaded at `base`, read while a
// reference keeps it loaded.
std::vector<BYTE> LoadedModuleRecord(ULONG64 base) {
  HMODULE module = nullptr;
  // Looks the module up by address and takes a reference. A base inside some other module also
  // succeeds, so the handle must equal the base exactly; otherwise the reference is given back.
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCWSTR>(base), &module) ||
      reinterpret_cast<ULONG64>(module) != base) {
    if (module != nullptr) ::FreeLibrary(module);
    return {};
  }
  std::vector<BYTE> record = CodeViewRecord(reinterpret_cast<BYTE*>(module));
  ::FreeLibrary(module);
  return record;
}

}  // namespace

bool AddCodeViewRecords(HANDLE file) {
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
      // The entries follow the 32-bit count without padding.
      ULONG64 at = list + sizeof(count) + ULONG64{i} * sizeof(MINIDUMP_MODULE);
      MINIDUMP_MODULE module;
      if (!ReadAt(file, at, &module, sizeof(module))) return false;
      if (module.CvRecord.DataSize != 0) continue;
      std::vector<BYTE> record = LoadedModuleRecord(module.BaseOfImage);
      // A file position must fit the entry's 32-bit Rva. A record of 0x100 bytes is accepted up to
      // an end of 0xFFFFFEFF and skipped beyond it.
      if (record.empty() ||
          static_cast<ULONG64>(end.QuadPart) > MAXDWORD - record.size())
        continue;
      // The record is written before the entry that refers to it, so a failure in between leaves
      // unused bytes at the end and no entry pointing at missing data.
      if (!WriteAt(file, end.QuadPart, record.data(),
                   static_cast<DWORD>(record.size()))) {
        return false;
      }
      module.CvRecord.DataSize = static_cast<ULONG32>(record.size());
      module.CvRecord.Rva = static_cast<RVA>(end.QuadPart);
      // The next record starts right after this one.
      end.QuadPart += record.size();
      if (!WriteAt(file, at, &module, sizeof(module))) return false;
    }
  }
  return true;
}
