/*
 * Detaches objects from their context and file while keeping links and referencer lists in step.
 * Unlink handles one object: links to it and from it are cleared through SetField, the virtual
 * unlink runs between two listener events, and the file drops it last. UnloadFile handles a whole
 * file in passes: first the virtual unlinks, then the removal of links. Both hold strong
 * references meanwhile, since clearing a link can release the last other reference to an object.
 */
#include "hbo_internals.h"
#include "hbo_link_fields.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_statistics.h"

namespace Flarewisp
{
	void	CBaseObject::ClearReferencers(bool skipFileless)
	{
		// From the last entry. Each write lowers the pair's count, so the entry
		// normally goes by itself; a refused write (or a referencer outside any
		// context) leaves it, and it is dropped then.
		while (m_Referencers.Count() != 0)
		{
			const u32		c = m_Referencers.Count();
			SReferencer		&e = m_Referencers[c - 1];
			// A strong reference, because clearing the link fields of r can set off releases while
			// the loop below still reads its fields.
			const PBaseObject	r = e.m_Referencer;
			// UnloadFile passes true after taking the file away from its own objects, so links
			// among those are not searched again and only the entry goes.
			if (skipFileless && r->File() == nullptr)
			{
				m_Referencers.RemoveAt(c - 1);
				continue;
			}
			// Copied before the first write: SetField can remove the entry from m_Referencers,
			// after which e must not be read.
			u32			n = e.m_Count;
			const u32	fieldCount = r->FieldCount();
			for (u32 f = 0; f < fieldCount && n > 0; ++f)
			{
				const HBO::CFieldDefinition	*field = r->GetFieldDefinition(f);
				const HBO::CFieldType		type = field->Type();
				if (type.SubType() != HBO::GenericType_Link)
					continue;
				if (!type.IsArray())
				{
					if (static_cast<const HBO::PLinkValue*>(field->ValueAddress(r.Get()))->Get() == this)
					{
						const HBO::PLinkValue	null;
						HBO::CInternals::SetField(r.Get(), *field, &null);
						--n;
					}
					continue;
				}
				const HBO::TFieldArray<HBO::PLinkValue>	&current = *static_cast<const HBO::TFieldArray<HBO::PLinkValue>*>(field->ValueAddress(r.Get()));
				// The matches are removed from a copy, which goes to SetField as one write however
				// many there were. With n = 2, the array [this, X, this] becomes [X].
				HBO::TFieldArray<HBO::PLinkValue>	copy;
				if (!HBO::TValueTraits<HBO::TFieldArray<HBO::PLinkValue>>::Assign(copy, current))
					continue;
				bool	removed = false;
				// The index stays after a removal, because another element now sits in slot i and
				// has to be tested too.
				for (u32 i = 0; i < copy.Count() && n > 0; )
				{
					if (copy[i].Get() == this)
					{
						copy.Remove(i);
						removed = true;
						--n;
					}
					else
						++i;
				}
				if (removed)
					HBO::CInternals::SetField(r.Get(), *field, &copy);
			}
			// This guarantees progress: without it an entry that no write removes would keep the
			// outer loop running forever.
			if (m_Referencers.Count() >= c)
				m_Referencers.RemoveAt(m_Referencers.Count() - 1);
		}
	}

	void	CBaseObject::ClearLinks()
	{
		HBO::ForEachLinkField(this, [&](const HBO::CFieldDefinition &field, void *value, bool isArray)
		{
			if (isArray)
			{
				if (static_cast<const HBO::TFieldArray<HBO::PLinkValue>*>(value)->Count() != 0)
				{
					const HBO::TFieldArray<HBO::PLinkValue>	empty;
					HBO::CInternals::SetField(this, field, &empty);
				}
			}
			else if (static_cast<const HBO::PLinkValue*>(value)->Get() != nullptr)
			{
				const HBO::PLinkValue	null;
				HBO::CInternals::SetField(this, field, &null);
			}
		});
	}

	void	CBaseObject::Unlink()
	{
		// Keeps the object alive to the end of the method, even if the links cleared below or the
		// file held the last reference.
		const PBaseObject	hold(this);
		// Taken now because both members are set to null before the file is asked to remove the
		// object.
		HBO::CContext		*context = m_Context;
		CBaseObjectFile		*file = m_File;
		{
			HBO::CStatisticsTimer	timer(HBO::SFileStatistics::Time_Unlink);
			ClearReferencers(false);
			ClearLinks();
			const char	*path = file != nullptr ? file->Path().Str() : "";
			if (context != nullptr && context->ListenerCount() != 0)
			{
				context->_BroadcastObjectEvent(this, path, path, HBO::ObjectEvent_Unlinking);
				HBO::CInternals::CallVirtualUnlink(this);
				context->_BroadcastObjectEvent(this, path, path, HBO::ObjectEvent_Unlinked);
			}
			else
				HBO::CInternals::CallVirtualUnlink(this);
			m_Context = nullptr;
			m_File = nullptr;
		}
		if (file != nullptr)
			file->RemoveObject(this);
	}

	namespace HBO
	{
		void	CInternals::UnloadFile(CBaseObjectFile *file, bool remove)
		{
			CContext	*context = file != nullptr ? file->Context() : nullptr;
			if (context == nullptr)
				return;
			file->_SetFlags(CBaseObjectFile::kFlag_Unloading);
			// Opened before the first event and closed after the objects are released, so the
			// whole unload lies within one scope.
			context->_BeginDeferredCallsScope();
			const PBaseObjectFile	hold(file);
			// Listeners get a single file event when the file is being removed, and a pair of
			// events per object when it is not.
			const bool	listeners = context->ListenerCount() != 0;
			if (remove && listeners)
				context->_BroadcastFileEvent(file, FileAction_Unloading);
			TArray<PBaseObject>	objects;
			{
				CStatisticsTimer	timer(SFileStatistics::Time_Unlink);
				const char	*path = file->Path().Str();
				// Links are left alone in this pass, so the virtual unlink of one object can still
				// follow its links to the others.
				for (const PBaseObject &o : file->Objects())
				{
					if (o == nullptr || (o->Context() == nullptr && o->File() == nullptr))
						continue;
					if (!remove && listeners)
						context->_BroadcastObjectEvent(o.Get(), path, path, ObjectEvent_Unlinking);
					CallVirtualUnlink(o.Get());
					o->_SetContext(nullptr);
					o->_SetFile(nullptr);
				}
				// The local array now owns the references, so the objects outlive the link removal
				// below and are let go only by Clean, after the unloading flag is cleared.
				objects = std::move(file->Objects());
				file->ClearUIDIndex();
				if (!remove && listeners)
					for (const PBaseObject &o : objects)
						if (o != nullptr)
							context->_BroadcastObjectEvent(o.Get(), path, path, ObjectEvent_Unlinked);
				if (remove)
					UnregisterFile(file);
				// Links out of the file: direct writes, no callbacks. Pairs on targets
				// in other files are removed; links between the file's objects are
				// only released (their targets have no file any more).
				for (const PBaseObject &o : objects)
				{
					if (o == nullptr)
						continue;
					CBaseObject	*x = o.Get();
					ForEachLinkField(x, [&](const CFieldDefinition &, void *value, bool isArray)
					{
						auto	drop = [&](PLinkValue &t)
						{
							if (t != nullptr && t->File() != nullptr && t->File() != file)
								RemoveReferencer(x, t.Get());
						};
						if (isArray)
						{
							TFieldArray<PLinkValue>	&a = *static_cast<TFieldArray<PLinkValue>*>(value);
							for (PLinkValue &t : a)
								drop(t);
							a.Clear();		// the storage stays
						}
						else
						{
							PLinkValue	&t = *static_cast<PLinkValue*>(value);
							drop(t);
							t = nullptr;
						}
					});
					// When everything is being unloaded the list is just emptied; otherwise
					// referencers that still have a file get their links to x cleared through
					// SetField.
					if (context->UnloadingAll())
						x->Referencers().Clear();
					else
						x->ClearReferencers(true);
				}
				file->_ClearFlags(CBaseObjectFile::kFlag_Unloading);
				objects.Clean();
			}
			context->_EndDeferredCallsScope();
		}
	}
}
