// Bytecode records: made from a loaded blob cache or by a compile.
#include "ps_bytecode_cache.h"

#include "kr_mem.h"

#include <string.h>

namespace Flarewisp
{
	// Holds one program as three views: its bytes, its runtime externals and its mangled call
	// names. FromBlobCache points the views into a loaded cache without copying and notes that
	// cache and its file in m_Source and m_SourceFile; SetProgram copies its input into the
	// record's own storage and points the views there.
	CBytecodeCache::~CBytecodeCache() = default;

	// Clears the views before the storage and sources behind them, so none is left pointing at
	// released memory. The binding points are not touched.
	void	CBytecodeCache::_Reset()
	{
		m_Blob = TMemoryView<const u8>();
		m_RuntimeExternals = TMemoryView<const SCompilerRuntimeExternal>();
		m_MangledCalls = TMemoryView<const CStringId>();
		m_BlobStorage.Clean();
		m_RuntimeExternalsStorage.Clean();
		m_MangledCallsStorage.Clean();
		m_Source = nullptr;
		m_SourceFile = nullptr;
	}

	TRefPtr<CBytecodeCache>	CBytecodeCache::FromBlobCache(const CCompilerBlobCache *blobCache)
	{
		// Only a linked cache has its names interned: a file listing a UID twice
		// keeps the second object unlinked, and links by position can reach it.
		if (blobCache == nullptr || (blobCache->Flags() & CBaseObject::Flag_Linked) == 0)
			return nullptr;
		TRefPtr<CBytecodeCache>	record = Mem::New<CBytecodeCache>(blobCache->m_Identifier);
		if (record == nullptr)
			return nullptr;
		TMemoryView<const SCompilerRuntimeExternal>	externals;
		TMemoryView<const CStringId>				calls;
		if (!blobCache->GetGPUBindingPoints(record->m_BindingPoints) ||
			!blobCache->GetRuntimeExternalsBlob(externals) ||
			!blobCache->GetRuntimeExternalMangledCalls(calls))
			return nullptr;
		// Word counts of loaded arrays are below 2^32 / 4 (the file holds them).
		const u64	blobBytes = u64(blobCache->m_Blob.Count()) * 4;
		// The view counts bytes in 32 bits. 0x3FFFFFFF words make 0xFFFFFFFC bytes and pass;
		// 0x40000000 words make 2^32, which would be cut to 0.
		if (blobBytes > 0xFFFFFFFFu)
			return nullptr;
		record->m_Blob = TMemoryView<const u8>(reinterpret_cast<const u8*>(blobCache->m_Blob.Data()), u32(blobBytes));
		record->m_RuntimeExternals = externals;
		record->m_MangledCalls = calls;
		record->m_Source = const_cast<CCompilerBlobCache*>(blobCache);
		record->m_SourceFile = blobCache->File();
		return record;
	}

	// The input must not be views of this record's own storage, since that is emptied before
	// anything is copied.
	bool	CBytecodeCache::SetProgram(TMemoryView<const u8> blob, TMemoryView<const SCompilerRuntimeExternal> externals, TMemoryView<const CStringId> mangledCalls)
	{
		_Reset();
		if (!m_BlobStorage.Resize(blob.Count()) ||
			!m_RuntimeExternalsStorage.Resize(externals.Count()) ||
			!m_MangledCallsStorage.Resize(mangledCalls.Count()))
		{
			// Leaves an empty record when memory runs out, not one with some arrays sized and
			// others not.
			_Reset();
			return false;
		}
		if (blob.Count() != 0)
			memcpy(m_BlobStorage.Data(), blob.Data(), blob.Count());
		for (u32 i = 0; i < externals.Count(); ++i)
			m_RuntimeExternalsStorage[i] = externals[i];
		for (u32 i = 0; i < mangledCalls.Count(); ++i)
			m_MangledCallsStorage[i] = mangledCalls[i];
		// Taken after all resizing, because a resize may move the data.
		m_Blob = TMemoryView<const u8>(m_BlobStorage.Data(), m_BlobStorage.Count());
		m_RuntimeExternals = TMemoryView<const SCompilerRuntimeExternal>(m_RuntimeExternalsStorage.Data(), m_RuntimeExternalsStorage.Count());
		m_MangledCalls = TMemoryView<const CStringId>(m_MangledCallsStorage.Data(), m_MangledCallsStorage.Count());
		return true;
	}
}
