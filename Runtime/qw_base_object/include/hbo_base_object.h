// CBaseObject: the base of every reflected, serialisable object.
//
// A reflected class derives from HBO::TBaseObjectConstructor<itself> first,
// then from its reflected base (CBaseObject or another reflected class); see
// hbo_declaration.h for the declaration protocol. Every instance is created
// through its class's handler, lives while counted references exist (files,
// links from other objects, callers), and is destroyed through DeleteThis
// when the last one goes: an object placed in memory it does not own (flag
// 0x40) is destroyed without being freed. An object placed in a file's block
// (the binary reader's pool) holds a reference to that block, so that the
// block outlives every reference to the object, the file's included.
//
// Fields are addressed by their index in the class's list of all fields,
// inherited first; indices are not checked (except by FieldTypeCode). Links
// are counted both ways: a link field holds a reference to its target, and
// the target's referencer list holds a reference to the linking object with
// the number of its link slots that point there.
//
// Flags: 0x01 being placed into a file, 0x02 merge mark, 0x04 linked,
// 0x08/0x10 VirtualLink/VirtualUnlink reached the base, 0x20 notifications
// suppressed, 0x40 storage not heap-owned, 0x80 visit mark of
// NotifyReferencers.
//
// Nothing here is synchronised except reference counts and the live-object
// counter: the objects of one context are edited from one thread at a time.
#pragma once

#include "hbo_internals.h"

namespace Flarewisp
{
	class CBaseObjectFile;

	namespace HBO
	{
		class CContext;
		class CObjectBlock;
		struct SCommonField;
		struct SDelegate;
	}

	class CBaseObject : public CRefCountedObjectWithDestructionNotification
	{
	public:
		enum EFlags : u16
		{
			Flag_Placing = 0x01,
			Flag_MergeMark = 0x02,
			Flag_Linked = 0x04,
			Flag_LinkCheck = 0x08,
			Flag_UnlinkCheck = 0x10,
			Flag_NoNotify = 0x20,
			Flag_NotHeapOwned = 0x40,
			Flag_Visiting = 0x80,
		};

		struct SReferencer
		{
			TRefPtr<CBaseObject>	m_Referencer;
			u32						m_Count = 0;
		};

		// The objects that link to this one: one entry inline, then the heap
		// (bit 31 of the count word), growing to m + m/2 + 8.
		class CReferencerList
		{
		public:
			CReferencerList() {}
			~CReferencerList();
			CReferencerList(const CReferencerList &) = delete;
			CReferencerList	&operator=(const CReferencerList &) = delete;

			u32					Count() const { return m_CountWord & 0x7FFFFFFFu; }
			bool				IsOnHeap() const { return (m_CountWord & 0x80000000u) != 0; }
			SReferencer			*Data() { return IsOnHeap() ? m_Heap.m_Data : &m_Inline; }
			const SReferencer	*Data() const { return IsOnHeap() ? m_Heap.m_Data : &m_Inline; }
			SReferencer			&operator[](u32 i) { return Data()[i]; }
			const SReferencer	&operator[](u32 i) const { return Data()[i]; }

			u32					Find(const CBaseObject *referencer) const;
			bool				PushBack(CBaseObject *referencer, u32 count);
			void				RemoveAt(u32 index);	// keeps order
			void				Clear();				// releases every entry, keeps storage and the heap bit

		private:
			u32				m_CountWord = 0;
			union
			{
				SReferencer	m_Inline;
				struct
				{
					SReferencer	*m_Data;
					u32			m_Capacity;
				}	m_Heap;
			};
		};

		CBaseObject();
		~CBaseObject() override;

		// Virtual operations (after the destructors).
		virtual void						DeleteThis();
		virtual bool						VirtualLink();
		virtual void						VirtualUnlink();
		virtual HBO::CHandler				*GetHandler() const = 0;
		virtual HBO::CClassDefinition		*GetClassDefinition() const = 0;

		// Identity.
		u32					UID() const { return m_UID; }
		void				_SetUID(u32 uid) { m_UID = uid; }
		u16					Flags() const { return m_Flags; }
		void				_SetFlags(u16 flags) { m_Flags |= flags; }
		void				_ClearFlags(u16 flags) { m_Flags &= u16(~flags); }
		HBO::CContext		*Context() const { return m_Context; }
		CBaseObjectFile		*File() const { return m_File; }
		void				_SetContext(HBO::CContext *context) { m_Context = context; }
		void				_SetFile(CBaseObjectFile *file) { m_File = file; }
		// The block the object was placed in: one more reference to it, held
		// until the object is destroyed. Once only.
		void				_SetPlacementBlock(HBO::CObjectBlock *block);
		CReferencerList		&Referencers() { return m_Referencers; }
		const CReferencerList	&Referencers() const { return m_Referencers; }

		CString				GetPathName() const;		// "<file path>/%08X", "" without a file
		const CString		&FilePath() const;
		const CString		&HandlerName() const;
		void				SetMergeMark(bool set) { if (set) m_Flags |= Flag_MergeMark; else m_Flags &= u16(~Flag_MergeMark); }

		// Fields by index.
		u32					FieldCount() const;
		HBO::CFieldDefinition	*GetFieldDefinition(u32 index) const;
		void				*FieldData(u32 index);
		const void			*FieldData(u32 index) const;
		const u32			&FieldTypeCode(u32 index) const;		// 20 at or beyond the field count
		bool				FieldHasType(u32 index, u32 typeCode, bool array) const;
		u32					FindFieldIndex(CStringView name) const;
		bool				SetField(u32 index, const void *value);
		bool				SetFieldFromText(u32 index, const char *text);
		bool				CopyFieldFrom(u32 index, const CBaseObject *source, u32 sourceIndex);
		bool				CopyFieldFromIfDifferent(u32 index, const CBaseObject *source, u32 sourceIndex);
		bool				ResetFieldToDefault(u32 index);
		void				ResetAllFieldsToDefault();
		void				NotifyFieldModified(u32 index);

		// Links and referencers.
		void				NotifyReferencers();
		void				OnLinkedObjectModified(CBaseObject *target);
		void				_OnLinkedObjectModified(CBaseObject *target);
		// Every object reachable through links, first level across files when
		// `crossFiles`, deeper levels within the walked object's file.
		void				GatherLinkedObjects(TArray<PBaseObject> &visited, bool crossFiles);

		// Unlinking: every link other objects hold to this one is removed (with
		// skipFileless, referencers in no file are only dropped from the list);
		// every link field of this one emptied; the object detached from its file.
		void				ClearReferencers(bool skipFileless);
		void				ClearReferencersAll() { ClearReferencers(false); }
		void				ClearLinks();
		void				Unlink();
		void				RemoveFromFile() { Unlink(); }

		// Deferred callbacks of the context (run at once without a scope).
		bool				IsCallbackDeferred() const;
		bool				RunOrDeferCallback(const HBO::SDelegate &delegate);	// false (not called) without a context

	protected:
		void				_OnLastRelease() override { DeleteThis(); }

	private:
		u32					m_UID = 0;
		u16					m_Flags = 0;
		CReferencerList		m_Referencers;
		HBO::CObjectBlock	*m_PlacementBlock = nullptr;	// counted reference, objects of flag 0x40 only
		HBO::CContext		*m_Context = nullptr;
		CBaseObjectFile		*m_File = nullptr;
	};

	namespace HBO
	{
		// Index of the first named definition whose name has the view's length
		// and bytes; kInvalidIndex when none (or when either is empty).
		u32		FindNameIndex(CStringView name, TMemoryView<CFieldDefinition* const> fields);

		// The object when it is of the handler's class or derives from it.
		CBaseObject	*SafeCast(CBaseObject *object, const CHandler *handler);

		// Objects of `kind` (or derived) reachable from root, in visit order; an
		// object reached along two paths is appended once per path, cycles are
		// cut. False when out of memory.
		bool	GatherLinkedObjectsOfKind(const CHandler *kind, CBaseObject *root, TArray<PBaseObject> &out, bool crossFiles);

		struct SObjectFieldRef
		{
			PBaseObject		m_Object;
			u32				m_FieldIndex;
		};
		struct SCommonField
		{
			CString						m_Name;
			TArray<SObjectFieldRef>		m_Objects;
		};
		// The fields that every object has by name with the same type word.
		void	GatherCommonFields(TMemoryView<CBaseObject* const> objects, TArray<SCommonField> &out);

		inline bool	SetObjectField(CBaseObject *object, u32 index, const void *value) { return object->SetField(index, value); }
		inline void	ClearObjectLinks(CBaseObject *object) { object->ClearLinks(); }
	}

	template<>
	struct TIsBitwiseRelocatable<HBO::SObjectFieldRef> { static constexpr bool value = true; };
	template<>
	struct TIsBitwiseRelocatable<HBO::SCommonField> { static constexpr bool value = true; };
}
