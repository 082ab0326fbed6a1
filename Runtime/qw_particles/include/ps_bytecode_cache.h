// CBytecodeCache: one compiled program of a layer for one back end, as the
// layer descriptor lists it per back end (SParticleImplementationCache in
// ps_descriptor.h).
//
// A record holds the program's identifier (its key: the stage slot in the
// low 16 bits, the stage-set index in the high 16 bits, see
// MakeProgramKey), its GPU binding points, and three read-only views: the
// bytecode bytes, the runtime externals (20-byte records whose first word
// is the external's name id) and the name ids of the mangled external calls.
//
// The views point either into the record's own storage (a compile's record,
// SetProgram) or into the arrays of a CCompilerBlobCache of a loaded layer
// compile cache (FromBlobCache). A record made from a blob cache keeps a
// counted reference to it and to its file, so that a descriptor outliving
// its cache tree (or the tree's removal from its file) never reads freed
// memory; nothing of the blob cache is copied. The blob cache must not be
// changed while records view it.
//
// A record is never changed once it is listed by a descriptor; reference
// counts are the only thing shared between threads.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"
#include "cp_blob_cache.h"
#include "hbo_file.h"

namespace Flarewisp
{
	class CBytecodeCache : public CRefCountedObject
	{
	public:
		CBytecodeCache() = default;
		explicit CBytecodeCache(u32 identifier) : m_Identifier(identifier) {}
		~CBytecodeCache() override;
		CBytecodeCache(const CBytecodeCache &) = delete;
		CBytecodeCache	&operator=(const CBytecodeCache &) = delete;

		u32		ProgramKey() const { return m_Identifier; }

		// A record viewing a loaded blob cache: its Identifier, one binding point
		// per GPUBindingPoints slot (empty name, slot 0xFFFFFFFF, type 1 and word
		// 1 for an empty slot), its Blob as 4 bytes per word, its externals and
		// its mangled calls. Null for a null or unlinked blob cache, when the
		// externals blob does not hold one 20-byte record per external name,
		// when the call ids are not one per call name, or out of memory.
		static TRefPtr<CBytecodeCache>	FromBlobCache(const CCompilerBlobCache *blobCache);

		// A compile's record: copies the bytes, externals and calls into the
		// record's own storage and views them there (any earlier source is
		// dropped). False when out of memory (the record is then empty).
		bool	SetProgram(TMemoryView<const u8> blob, TMemoryView<const SCompilerRuntimeExternal> externals, TMemoryView<const CStringId> mangledCalls);

		u32											m_Identifier = 0;
		TArray<SCompilerGPUBindingPoint>			m_BindingPoints;
		TMemoryView<const u8>						m_Blob;
		TMemoryView<const SCompilerRuntimeExternal>	m_RuntimeExternals;
		TMemoryView<const CStringId>				m_MangledCalls;
		TArray<u8>									m_BlobStorage;
		TArray<SCompilerRuntimeExternal>			m_RuntimeExternalsStorage;
		TArray<CStringId>							m_MangledCallsStorage;

	private:
		void	_Reset();

		// The viewed blob cache and its file: objects of a binary file may live
		// in the file's memory block, which goes with the file. Released in
		// reverse order, the object before its file.
		PBaseObjectFile			m_SourceFile;
		PCompilerBlobCache		m_Source;
	};

	typedef TRefPtr<CBytecodeCache>		PBytecodeCache;
}
