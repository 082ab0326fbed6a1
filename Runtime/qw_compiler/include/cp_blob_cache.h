// Compiled programs kept in an effect's compile cache: serialisable base
// objects that hold a back-end program's class name and identifier, its
// bytecode, the GPU binding points it uses and the runtime externals and
// external calls it needs, in a form that survives saving and loading.
//
// Both classes are registered when the compiler library starts and withdrawn
// when it stops. The compile-cache builder creates a CCompilerBlobCache in the
// cache file and fills it through the setters (any false result is a
// failure); the descriptor loader reads a loaded one through the getters.
//
// Names travel as text: a runtime external record holds its name's string id
// while loaded and 0 in the file, and linking a loaded cache interns the names
// again, so ids that differ between processes never reach the file.
//
// Loaded caches are outside input. The getters read only what the loaded
// arrays hold: a binding-point list whose links lead to objects of another
// class skips them, and an externals blob whose record count disagrees with
// its names is refused.
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_string_id.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"

#include "hbo_declaration.h"
#include "hbo_types.h"

namespace Flarewisp
{
	// One binding point as callers exchange it. A new record is (0, 0xFFFFFFFF,
	// 1, 1); the caches never change the fourth word.
	struct SCompilerGPUBindingPoint
	{
		CStringId	m_Name;
		u32			m_Slot = 0xFFFFFFFFu;
		u32			m_BindingType = 1;
		u32			m_Word = 1;
	};

	// One runtime external: 20 bytes. The first word is the name's id while
	// loaded; the four others are stored unchanged.
	struct SCompilerRuntimeExternal
	{
		CStringId	m_Name;
		u32			m_Words[4] = {};
	};
	static_assert(sizeof(SCompilerRuntimeExternal) == 20);

	// Fields: 0 "Name" (string), 1 "Slot" (int), 2 "BindingType" (uint).
	class CCompilerGPUBindingPointCache : public HBO::TBaseObjectConstructor<CCompilerGPUBindingPointCache>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CCompilerGPUBindingPointCache);
	public:
		CString		m_Name;
		s32			m_Slot = 0;
		u32			m_BindingType = 0;
	};

	// Fields: 0 "ClassName" (string), 1 "Identifier" (uint), 2 "Blob" (uint
	// array), 3 "GPUBindingPoints" (link array), 4 "RuntimeExternalsBlob" (uint
	// array), 5 "RuntimeExternalNames" (string array), 6
	// "RuntimeExternalMangledCalls" (string array). A change of any field tells
	// the objects that link to the cache.
	class CCompilerBlobCache : public HBO::TBaseObjectConstructor<CCompilerBlobCache>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CCompilerBlobCache);
	public:
		enum EField : u32
		{
			Field_ClassName = 0,
			Field_Identifier,
			Field_Blob,
			Field_GPUBindingPoints,
			Field_RuntimeExternalsBlob,
			Field_RuntimeExternalNames,
			Field_RuntimeExternalMangledCalls,
			Field_Count,
		};

		CString			m_ClassName;
		u32				m_Identifier = 0;
		HBO::TFieldArray<u32>			m_Blob;
		HBO::TFieldArray<HBO::TClassLink<CCompilerGPUBindingPointCache>>	m_GPUBindingPoints;
		HBO::TFieldArray<u32>			m_RuntimeExternalsBlob;
		HBO::TFieldArray<CString>		m_RuntimeExternalNames;
		HBO::TFieldArray<CString>		m_RuntimeExternalMangledCalls;

		// The field number of a field, looked up once per process.
		static u32	FieldNumber(EField field);

		// The bytes packed into words, the last one padded with zero bytes.
		bool	SetBlob(const void *bytes, u32 size);
		// New binding-point objects in the cache's file replace the list. An
		// empty input on an empty list changes nothing.
		bool	SetGPUBindingPoints(TMemoryView<const SCompilerGPUBindingPoint> points);
		// The records with their first word stored as 0, and the names as text.
		bool	SetRuntimeExternals(TMemoryView<const SCompilerRuntimeExternal> externals);
		bool	SetRuntimeExternalMangledCalls(TMemoryView<const CStringId> calls);

		// Resizes `out` to the number of binding points (new records start as
		// the default record) and fills name, slot and type of every present
		// binding-point object. False when `out` cannot grow.
		bool	GetGPUBindingPoints(TArray<SCompilerGPUBindingPoint> &out) const;
		// The externals blob as records; false when its record count differs
		// from the number of names.
		bool	GetRuntimeExternalsBlob(TMemoryView<const SCompilerRuntimeExternal> &out) const;
		// The ids of "RuntimeExternalMangledCalls" (rebuilt by every change of
		// the fields and by linking a loaded cache); false when they are not one
		// per name (a loaded cache that was never linked).
		bool	GetRuntimeExternalMangledCalls(TMemoryView<const CStringId> &out) const;

		// Linking a loaded cache interns the names again in this process.
		bool	VirtualLink() override;

		// Removes every binding-point object of the list from the file, then the
		// cache itself. Null does nothing.
		static void	RemoveFromFileRecursive(CCompilerBlobCache *cache);

	private:
		bool	_OnFieldModified();
		u32		_ExternalRecordCount() const;

		TArray<CStringId>	m_MangledCallIds;	// not serialised
	};
	typedef TRefPtr<CCompilerBlobCache>				PCompilerBlobCache;
	typedef TRefPtr<CCompilerGPUBindingPointCache>	PCompilerGPUBindingPointCache;
}
