// CBaseObjectFile: one object file held in memory.
//
// The objects read from one file, or created for it, kept and written as a
// unit. A context owns its files by pure path; loading and linking fill a
// file, unloading empties it. Objects refer to each other by a 32-bit UID,
// unique within their file, found through an open-addressing UID index
// (slots {UID, index into the object list}; empty {0, ~0}, deleted {~0, ~0};
// probe steps 1, 2, 3, ... from Murmur3(uid, seed 4)). Growth counts deleted
// slots as used and every probe is bounded by the slot count, so a lookup of
// an absent UID always ends.
//
// Removing an object from the middle of the list leaves a hole that the next
// read of the list (or of a position) closes, all holes in one pass, so that
// removing k objects from an n-object file costs O(n + k). Lookups by UID
// stay exact meanwhile.
//
// A file has no lock: it changes on the thread that loads, links, edits or
// unloads it. Readers on other threads may close the holes concurrently:
// that pass runs under a spin lock of the file's own.
#pragma once

#include "hbo_base_object.h"

#include "kr_locks.h"

namespace Flarewisp
{
	namespace HBO
	{
		class CContext;
		class ISerializer;
	}

	namespace HBO
	{
		// One memory block that objects were placed in (a binary file's pool,
		// allocated with Mem::_RawAlloc): the file and every object placed in
		// it hold a reference, and the last of them frees it.
		class CObjectBlock : public CRefCountedObject
		{
		public:
			CObjectBlock(void *data, u32 size) : m_Data(data), m_Size(size) {}
			~CObjectBlock() override;

			void	*Data() const { return m_Data; }
			u32		Size() const { return m_Size; }
			bool	Holds(const void *p) const { return p >= m_Data && p < static_cast<const u8*>(m_Data) + m_Size; }

		private:
			void	*m_Data;
			u32		m_Size;
		};
	}

	class CBaseObjectFile : public CRefCountedObject
	{
	public:
		static constexpr u32	kInitialUIDSeed = 0x1054F36C;
		static constexpr u32	kFlag_Unloading = 1;

		struct SUIDSlot
		{
			u32		m_UID;
			u32		m_Index;
		};

		// What the file was read from: the size and 128-bit Murmur3 hash of the
		// bytes, as the loader that read them noted it; all zero when none did.
		// A loader holding bytes for a registered path compares them with it to
		// tell whether the file is still what those bytes say.
		struct SSourceStamp
		{
			u32		m_Size = 0;
			u64		m_Hash[2] = { 0, 0 };

			static SSourceStamp	Of(const void *data, u32 size);
			bool	Known() const { return m_Size != 0 || m_Hash[0] != 0 || m_Hash[1] != 0; }
			bool	operator==(const SSourceStamp &other) const = default;
		};

		CBaseObjectFile() = default;
		~CBaseObjectFile() override;

		const CString		&Path() const { return m_Path; }
		TArray<PBaseObject>	&Objects() { _CloseHoles(); return m_Objects; }
		const TArray<PBaseObject>	&Objects() const { _CloseHoles(); return m_Objects; }
		u32					ObjectCount() const { _CloseHoles(); return m_Objects.Count(); }
		HBO::CContext		*Context() const { return m_Context; }
		bool				LoadedFromBinary() const { return m_LoadedFromBinary; }
		bool				WriteEnabled() const { return m_WriteEnabled; }
		void				SetWriteEnabled(bool enabled) { m_WriteEnabled = enabled; }
		void				SetLoadedFromBinary(bool binary) { m_LoadedFromBinary = binary; }
		u32					FormatVersion() const { return m_FormatVersion; }
		u32					Generator() const { return m_Generator; }
		void				SetFormatVersion(u32 version) { m_FormatVersion = version; }
		void				SetGenerator(u32 generator) { m_Generator = generator; }
		u32					Flags() const { return m_Flags; }
		u32					UIDSlotCount() const { return m_UIDSlotCount; }
		u32					UIDUsedCount() const { return m_UIDUsed; }
		void				*DataBlock() const { return m_DataBlock != nullptr ? m_DataBlock->Data() : nullptr; }
		u32					DataBlockSize() const { return m_DataBlock != nullptr ? m_DataBlock->Size() : 0; }
		HBO::CObjectBlock	*DataBlockObject() const { return m_DataBlock.Get(); }

		// UIDs: the context's generator when it has one, else the file's own
		// linear congruential sequence.
		u32					NextUID();
		bool				IndexUID(u32 index);
		u32					IndexOfUID(u32 uid) const;
		PBaseObject			FindObjectByUID(u32 uid) const;
		// Found through its UID's slot; an object listed without one (the
		// second of a UID a file lists twice) by identity, its UID's slot kept.
		// The list keeps its order; a hole is left unless it was the last entry.
		bool				RemoveObject(CBaseObject *object);
		void				ClearUIDIndex();
		bool				Reserve(u32 n);
		// The UID index part of Reserve alone (linking a batch: the object list
		// grows by its own rule, never one exact step per object).
		bool				ReserveUIDIndex(u32 n);
		// The file takes the block (any earlier one is released). False, the
		// block not taken, when its holder cannot be made.
		bool				SetDataBlock(void *block, u32 size);

		PBaseObject			FindFirstObjectOfClass(const HBO::CHandler *handler) const;
		PBaseObject			FindFirstObjectOfKind(const HBO::CHandler *handler) const;

		// The 0x02 mark of every object.
		void				SetObjectsModified(bool modified);
		u32					CountModifiedObjects() const;		// objects that carry it

		void				Unload();			// unload and leave the context
		void				UnloadObjects();	// unload, stay registered
		bool				Rename(const CString &newPath);
		u32					MemoryFootprint() const;

		// Registration (hbo_file_registry).
		void				_SetPath(const CString &path) { m_Path = path; }
		void				_SetContext(HBO::CContext *context) { m_Context = context; }
		// What the file was read from (SSourceStamp).
		const SSourceStamp	&SourceStamp() const { return m_SourceStamp; }
		void				SetSourceStamp(const SSourceStamp &stamp) { m_SourceStamp = stamp; }
		// Set on the empty file that replaced bytes which could not be read.
		bool				ReadFailed() const { return m_ReadFailed; }
		void				_SetReadFailed(bool failed) { m_ReadFailed = failed; }
		bool				Write(const CString &path, bool physical, HBO::ISerializer *serializer = nullptr);
		void				_SetFlags(u32 flags) { m_Flags |= flags; }
		void				_ClearFlags(u32 flags) { m_Flags &= ~flags; }
		u32					_ProbeSlot(u32 uid) const;		// slot holding uid, or kInvalidIndex

	private:
		bool				_GrowUIDIndex(u32 minSlots);
		// Closes the holes removals left: the list moves down over them in one
		// pass and the moved objects' slots follow.
		void				_CloseHoles() const
		{
			if (__atomic_load_n(&m_Holes, __ATOMIC_ACQUIRE) != 0)
				const_cast<CBaseObjectFile*>(this)->_CloseHolesSlow();
		}
		void				_CloseHolesSlow();

		CString				m_Path;
		TArray<PBaseObject>	m_Objects;
		SUIDSlot			*m_UIDSlots = nullptr;
		u32					m_UIDSlotCount = 0;
		u32					m_UIDUsed = 0;			// live entries
		u32					m_UIDDeleted = 0;		// deleted slots: count against the load
		HBO::CContext		*m_Context = nullptr;
		bool				m_LoadedFromBinary = false;
		bool				m_WriteEnabled = true;
		bool				m_ReadFailed = false;
		u32					m_FormatVersion = 0;
		u32					m_Generator = 0;
		u32					m_UIDSeed = kInitialUIDSeed;
		u32					m_Flags = 0;
		TRefPtr<HBO::CObjectBlock>	m_DataBlock;
		SSourceStamp		m_SourceStamp;
		u32					m_Holes = 0;			// null entries removals left, none while unloading
		u32					m_FirstHole = 0;		// no hole stands before it
		CMWMRSpinLock		m_HolesLock;
	};

	namespace HBO
	{
		// The UID index's hash: Murmur3 of the four bytes, seed 4.
		u32		HashUID(u32 uid);
	}
}
