// The serialisable forms of compiled programs and of their binding points.
#include "cp_blob_cache.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"

#include <string.h>

namespace Flarewisp
{
	HBO_DEFINE_CLASS(CCompilerGPUBindingPointCache)
	HBO_DEFINE_CLASS(CCompilerBlobCache)

	namespace
	{
		// Indexed by EField, so the entries must follow its order: BuildClassDefinition declares
		// the fields under these names and FieldNumber looks them up again.
		const char	*const	kBlobFieldNames[CCompilerBlobCache::Field_Count] =
		{
			"ClassName", "Identifier", "Blob", "GPUBindingPoints", "RuntimeExternalsBlob", "RuntimeExternalNames", "RuntimeExternalMangledCalls",
		};

		struct SPointFields
		{
			u32		m_Name;
			u32		m_Slot;
			u32		m_BindingType;
		};

		// Field numbers never change once the classes are declared: looked up
		// on first use. Threads baking several caches may race to store the
		// same number: the stores and loads are atomic.
		u32				g_BlobFieldNumbers[CCompilerBlobCache::Field_Count] = { kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex };
		SPointFields	g_PointFields = { kInvalidIndex, kInvalidIndex, kInvalidIndex };

		// Relaxed order is enough because each number stands alone and announces no other data. A
		// thread that sees a half-filled set finds a kInvalidIndex in it and looks up all three
		// again, with the same result.
		SPointFields	PointFields()
		{
			SPointFields	fields;
			fields.m_Name = __atomic_load_n(&g_PointFields.m_Name, __ATOMIC_RELAXED);
			fields.m_Slot = __atomic_load_n(&g_PointFields.m_Slot, __ATOMIC_RELAXED);
			fields.m_BindingType = __atomic_load_n(&g_PointFields.m_BindingType, __ATOMIC_RELAXED);
			if (fields.m_Name == kInvalidIndex || fields.m_Slot == kInvalidIndex || fields.m_BindingType == kInvalidIndex)
			{
				fields.m_Name = CCompilerGPUBindingPointCache::FindFieldIndex(CStringView("Name"));
				fields.m_Slot = CCompilerGPUBindingPointCache::FindFieldIndex(CStringView("Slot"));
				fields.m_BindingType = CCompilerGPUBindingPointCache::FindFieldIndex(CStringView("BindingType"));
				__atomic_store_n(&g_PointFields.m_Name, fields.m_Name, __ATOMIC_RELAXED);
				__atomic_store_n(&g_PointFields.m_Slot, fields.m_Slot, __ATOMIC_RELAXED);
				__atomic_store_n(&g_PointFields.m_BindingType, fields.m_BindingType, __ATOMIC_RELAXED);
			}
			return fields;
		}
	}

	HBO::CClassDefinition	*CCompilerGPUBindingPointCache::BuildClassDefinition(CCompilerGPUBindingPointCache *proto)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CCompilerGPUBindingPointCache>("CCompilerGPUBindingPointCache");
		if (def != nullptr)
		{
			// PointFields looks these names up as text, so a renamed field has to change there
			// too.
			def->AddField("Name", proto->m_Name)
				.AddField("Slot", proto->m_Slot)
				.AddField("BindingType", proto->m_BindingType);
		}
		return HBO::FinalizeClassDefinition(def, proto);
	}

	HBO::CClassDefinition	*CCompilerBlobCache::BuildClassDefinition(CCompilerBlobCache *proto)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CCompilerBlobCache>("CCompilerBlobCache");
		if (def != nullptr)
		{
			// Every field reports to the same callback, so a change to any of them rebuilds the
			// call ids and notifies the referencers.
			def->AddField(kBlobFieldNames[Field_ClassName], proto->m_ClassName, HBO::FieldProp_OnModified(&CCompilerBlobCache::_OnFieldModified))
				.AddField(kBlobFieldNames[Field_Identifier], proto->m_Identifier, HBO::FieldProp_OnModified(&CCompilerBlobCache::_OnFieldModified))
				.AddField(kBlobFieldNames[Field_Blob], proto->m_Blob, HBO::FieldProp_OnModified(&CCompilerBlobCache::_OnFieldModified))
				.AddField(kBlobFieldNames[Field_GPUBindingPoints], proto->m_GPUBindingPoints, HBO::FieldProp_OnModified(&CCompilerBlobCache::_OnFieldModified))
				.AddField(kBlobFieldNames[Field_RuntimeExternalsBlob], proto->m_RuntimeExternalsBlob, HBO::FieldProp_OnModified(&CCompilerBlobCache::_OnFieldModified))
				.AddField(kBlobFieldNames[Field_RuntimeExternalNames], proto->m_RuntimeExternalNames, HBO::FieldProp_OnModified(&CCompilerBlobCache::_OnFieldModified))
				.AddField(kBlobFieldNames[Field_RuntimeExternalMangledCalls], proto->m_RuntimeExternalMangledCalls, HBO::FieldProp_OnModified(&CCompilerBlobCache::_OnFieldModified));
		}
		return HBO::FinalizeClassDefinition(def, proto);
	}

	u32		CCompilerBlobCache::FieldNumber(EField field)
	{
		if (field >= Field_Count)
			return kInvalidIndex;
		// A failed lookup stores kInvalidIndex again, which is also the "not looked up yet" mark,
		// so the next call simply retries.
		u32	number = __atomic_load_n(&g_BlobFieldNumbers[field], __ATOMIC_RELAXED);
		if (number == kInvalidIndex)
		{
			number = FindFieldIndex(CStringView(kBlobFieldNames[field]));
			__atomic_store_n(&g_BlobFieldNumbers[field], number, __ATOMIC_RELAXED);
		}
		return number;
	}

	bool	CCompilerBlobCache::_OnFieldModified()
	{
		// The ids follow the names however the field was set; a list that
		// cannot grow leaves fewer ids than names, which the getter refuses.
		if (m_MangledCallIds.Resize(m_RuntimeExternalMangledCalls.Count()))
			for (u32 i = 0; i < m_RuntimeExternalMangledCalls.Count(); ++i)
				m_MangledCallIds[i] = CStringId(m_RuntimeExternalMangledCalls[i]);
		// Comes after the ids are rebuilt, so a referencer that reads the calls in response finds
		// ids that match the new names.
		NotifyReferencers();
		return true;
	}

	u32		CCompilerBlobCache::_ExternalRecordCount() const
	{
		// Counts whole records only: words left over at the end, as a damaged file may have, are
		// dropped by the division. The product is taken in 64 bits so that a long array cannot
		// wrap it.
		return u32(u64(m_RuntimeExternalsBlob.Count()) * 4 / sizeof(SCompilerRuntimeExternal));
	}

	//----------------------------------------------------------------------------
	// Setters

	bool	CCompilerBlobCache::SetBlob(const void *bytes, u32 size)
	{
		// Null is accepted with size 0 and stores an empty blob.
		if (bytes == nullptr && size != 0)
			return false;
		HBO::TFieldArray<u32>	words;
		// Rounds up to whole words: 5 bytes take (5 + 3) / 4 = 2 words, the last 3 bytes being
		// padding. The exact byte size is not kept. Without the u64, a size close to the u32 limit
		// would wrap to a tiny array and the memcpy would run past it.
		if (!words.Resize((u64(size) + 3) / 4))		// zeroed: pads the last word
			return false;
		if (size != 0)
			memcpy(words.Data(), bytes, size);
		return SetField(FieldNumber(Field_Blob), &words);
	}

	bool	CCompilerBlobCache::SetGPUBindingPoints(TMemoryView<const SCompilerGPUBindingPoint> points)
	{
		// Empty over empty changes nothing, so the field is not set and no referencer is notified.
		if (points.Empty() && m_GPUBindingPoints.Empty())
			return true;
		HBO::TFieldArray<HBO::TClassLink<CCompilerGPUBindingPointCache>>	objects;
		// Room for all links is taken before any object is made, so the push in the loop does not
		// have to grow the list.
		bool	ok = objects.Reserve(points.Count());
		const SPointFields	fields = PointFields();
		for (u32 i = 0; ok && i < points.Count(); ++i)
		{
			const SCompilerGPUBindingPoint			&point = points[i];
			const PCompilerGPUBindingPointCache		object = HBO::CContext::NewObject<CCompilerGPUBindingPointCache>(File());
			ok = object != nullptr;
			if (ok)
			{
				// Pushed first, so that a failure below still takes it out of the file.
				objects.PushBack(HBO::TClassLink<CCompilerGPUBindingPointCache>(object.Get()));
				const CString	name = point.m_Name.ToString();
				// The field is signed, and the getter casts it back: slot 0xFFFFFFFF is stored as
				// -1 and read as 0xFFFFFFFF again.
				const s32		slot = s32(point.m_Slot);
				ok = object->SetField(fields.m_Name, &name) &&
					 object->SetField(fields.m_Slot, &slot) &&
					 object->SetField(fields.m_BindingType, &point.m_BindingType);
			}
		}
		// The field is set once, with the complete list, so a failure in the loop leaves the
		// previous binding points in place.
		if (ok && SetField(FieldNumber(Field_GPUBindingPoints), &objects))
			return true;
		// Objects made for a list that was not set would stay in the file unused.
		for (const HBO::TClassLink<CCompilerGPUBindingPointCache> &object : objects)
			object->Unlink();
		return false;
	}

	bool	CCompilerBlobCache::SetRuntimeExternals(TMemoryView<const SCompilerRuntimeExternal> externals)
	{
		if (externals.Empty() && m_RuntimeExternalsBlob.Empty() && m_RuntimeExternalNames.Empty())
			return true;
		// Record size in words: one for the name id, then the words of m_Words.
		constexpr u32	kWords = sizeof(SCompilerRuntimeExternal) / 4;
		HBO::TFieldArray<u32>		words;
		HBO::TFieldArray<CString>	names;
		// The product is checked in 64 bits before it sizes the array. Both lists get their room
		// here, before either field is touched.
		if (u64(externals.Count()) * kWords > 0x7FFFFFFFu || !words.Resize(u64(externals.Count()) * kWords) || !names.Reserve(externals.Count()))
			return false;
		for (u32 i = 0; i < externals.Count(); ++i)
		{
			const SCompilerRuntimeExternal	&external = externals[i];
			u32	*record = words.Data() + u64(i) * kWords;
			// VirtualLink later fills this word from the name list.
			record[0] = 0;		// ids are this process's: the name travels as text
			memcpy(record + 1, external.m_Words, sizeof(external.m_Words));
			names.PushBack(external.m_Name.ToString());
		}
		// Records and names are two fields set one after the other, paired by index.
		// GetRuntimeExternalsBlob compares their counts before it hands out the records.
		if (!SetField(FieldNumber(Field_RuntimeExternalsBlob), &words))
			return false;
		return SetField(FieldNumber(Field_RuntimeExternalNames), &names);
	}

	bool	CCompilerBlobCache::SetRuntimeExternalMangledCalls(TMemoryView<const CStringId> calls)
	{
		if (calls.Empty() && m_RuntimeExternalMangledCalls.Empty())
			return true;
		// The ids are kept beside the texts because the field stores text only, while callers read
		// ids.
		TArray<CStringId>			ids;
		HBO::TFieldArray<CString>	texts;
		if (!ids.Reserve(calls.Count()) || !texts.Reserve(calls.Count()))
			return false;
		for (const CStringId &id : calls)
		{
			ids.PushBack(id);
			texts.PushBack(id.ToString());
		}
		if (!SetField(FieldNumber(Field_RuntimeExternalMangledCalls), &texts))
			return false;
		// Setting the field has already run _OnFieldModified, which rebuilds the ids from text but
		// may lack the room. Installing the list reserved above gives the getter a full set even
		// then.
		m_MangledCallIds = static_cast<TArray<CStringId>&&>(ids);
		return true;
	}

	//----------------------------------------------------------------------------
	// Getters: only what the arrays hold is read (loaded caches are outside input).

	bool	CCompilerBlobCache::GetGPUBindingPoints(TArray<SCompilerGPUBindingPoint> &out) const
	{
		// Sized to the whole list, and a link that fails the cast below is skipped without closing
		// the gap, so out[i] always belongs to link i.
		if (!out.Resize(m_GPUBindingPoints.Count()))
			return false;
		for (u32 i = 0; i < m_GPUBindingPoints.Count(); ++i)
		{
			// A file may link the slot to an object of any class: checked on the
			// untyped link before anything reads it as a binding point.
			const HBO::PLinkValue				&link = m_GPUBindingPoints[i];
			const CCompilerGPUBindingPointCache	*object = HBO::Cast<CCompilerGPUBindingPointCache>(link.Get());
			if (object == nullptr)
				continue;
			SCompilerGPUBindingPoint	&point = out[i];
			point.m_Name = CStringId(object->m_Name);
			point.m_Slot = u32(object->m_Slot);
			point.m_BindingType = object->m_BindingType;
		}
		return true;
	}

	bool	CCompilerBlobCache::GetRuntimeExternalsBlob(TMemoryView<const SCompilerRuntimeExternal> &out) const
	{
		const u32	count = _ExternalRecordCount();
		if (count != m_RuntimeExternalNames.Count())
			return false;
		// A view into the field's own storage, not a copy: it must not be used after the blob
		// field is set again. The names are filled in by VirtualLink.
		out = TMemoryView<const SCompilerRuntimeExternal>(reinterpret_cast<const SCompilerRuntimeExternal*>(m_RuntimeExternalsBlob.Data()), count);
		return true;
	}

	bool	CCompilerBlobCache::GetRuntimeExternalMangledCalls(TMemoryView<const CStringId> &out) const
	{
		// A program indexes the calls by the names it was compiled with: fewer
		// ids (a loaded cache never linked, a list that could not grow) would
		// be read past.
		if (m_MangledCallIds.Count() != m_RuntimeExternalMangledCalls.Count())
			return false;
		// Points into m_MangledCallIds, which any field change resizes or rewrites, so take the
		// view again after a setter.
		out = m_MangledCallIds.View();
		return true;
	}

	//----------------------------------------------------------------------------

	void	CCompilerBlobCache::RemoveFromFileRecursive(CCompilerBlobCache *cache)
	{
		if (cache == nullptr)
			return;
		// Removing an object can drop the last reference to it. This one keeps the cache alive
		// through the loop and the final RemoveFromFile.
		const PCompilerBlobCache	hold(cache);
		// A removed object leaves the list: stay in place while it shrinks.
		u32	i = 0;
		while (i < cache->m_GPUBindingPoints.Count())
		{
			// Held for the same reason: the comparison below needs the object to still exist after
			// its removal.
			const PBaseObject	point(cache->m_GPUBindingPoints[i]);
			if (point != nullptr)
				point->RemoveFromFile();
			// With points A and B, removing A moves B into slot 0, so i stays and B is next. If
			// the slot still holds the same object, or a null link, i moves on, as the loop would
			// otherwise never end.
			if (i < cache->m_GPUBindingPoints.Count() && cache->m_GPUBindingPoints[i] == point)
				++i;
		}
		cache->RemoveFromFile();
	}

	bool	CCompilerBlobCache::VirtualLink()
	{
		if (!CBaseObject::VirtualLink())
			return false;
		// Ids stored in a file mean nothing in this process, so they are made again from the text
		// names. When the counts differ the records stay as loaded, and GetRuntimeExternalsBlob
		// refuses them.
		const u32	count = _ExternalRecordCount();
		if (count == m_RuntimeExternalNames.Count() && m_RuntimeExternalsBlob.Count() > 4)
		{
			SCompilerRuntimeExternal	*records = reinterpret_cast<SCompilerRuntimeExternal*>(m_RuntimeExternalsBlob.Data());
			for (u32 i = 0; i < count; ++i)
				records[i].m_Name = CStringId(m_RuntimeExternalNames[i]);
		}
		// Here a list that cannot grow fails the link, whereas _OnFieldModified leaves the
		// mismatch for the getter to catch.
		if (!m_MangledCallIds.Resize(m_RuntimeExternalMangledCalls.Count()))
			return false;
		for (u32 i = 0; i < m_RuntimeExternalMangledCalls.Count(); ++i)
			m_MangledCallIds[i] = CStringId(m_RuntimeExternalMangledCalls[i]);
		return true;
	}
}
