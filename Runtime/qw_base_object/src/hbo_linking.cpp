// Linking: objects read or created for a file get their file, context and UID,
// their links are recorded on their targets, and their VirtualLink runs in
// post-order (every object after the unlinked objects it links to). The walk
// is iterative, with an explicit stack.
#include "hbo_internals.h"
#include "hbo_link_fields.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_serializer.h"
#include "hbo_serializer_text.h"
#include "hbo_statistics.h"
#include "kr_log.h"
#include "kr_message_stream.h"
#include "kr_profiler_scope.h"
#include "kr_string_utils.h"

namespace Flarewisp
{
	namespace HBO
	{
		namespace
		{
			// A slot holding a pending identifier: the low 32 bits, read and cleared.
			u32		_TakeID(PLinkValue &slot)
			{
				// The bytes are copied, not read through the slot's own type, because they are a
				// number and not an object pointer. Zeroing all eight leaves a null link, so a
				// later assignment or destruction of the slot finds nothing to release.
				u64	raw;
				memcpy(&raw, &slot, sizeof(raw));
				const u64	zero = 0;
				memcpy(static_cast<void*>(&slot), &zero, sizeof(zero));
				return u32(raw);
			}

			// The first object of the list with this UID; the index when there is one.
			CBaseObject	*_FindByUID(u32 uid, TMemoryView<const PBaseObject> objects, const THashMap<u32, CBaseObject*> *index)
			{
				// Zero stands for "no link". Without this test the scan below would return the
				// first object that has no UID yet.
				if (uid == 0)
					return nullptr;
				if (index != nullptr)
				{
					// A miss here is final and the list is not scanned afterwards, so an index
					// passed in must cover the whole list.
					CBaseObject *const	*found = index->Find(uid);
					return found != nullptr ? *found : nullptr;
				}
				for (const PBaseObject &o : objects)
					if (o != nullptr && o->UID() == uid)
						return o.Get();
				return nullptr;
			}

			bool	_BuildIndex(TMemoryView<const PBaseObject> objects, THashMap<u32, CBaseObject*> &index)
			{
				if (!index.Reserve(objects.Count()))
					return false;
				// Objects with UID 0 are left out, which matches _FindByUID never looking for 0.
				// On false the index may be half filled and must not be used.
				for (const PBaseObject &o : objects)
					if (o != nullptr && o->UID() != 0 && index.Insert(o->UID(), o.Get()) == nullptr)	// the first keeps a UID
						return false;
				return true;
			}

			// A typed link field takes only objects of its class: readers downcast
			// what the field holds, and a file may name an object of any class
			// there.
			void	_Store(PLinkValue &slot, const CFieldDefinition &field, CBaseObject *target, const char *idKind, u32 id)
			{
				// Either level of the pointer may be null, and then the field takes any object. A
				// refused target needs no clean-up: _TakeID has already emptied the slot.
				CHandler *const	*linkHandler = field.Properties().m_LinkHandler;
				const CHandler	*required = linkHandler != nullptr ? *linkHandler : nullptr;
				if (required != nullptr && !IsKindOf(required, target))
					CLog::Log(LogLevel_Error, LogClass(), "Object %s=%08X linked by field \"%s\" is not a %s: link dropped", idKind, id, field.Name(), required->Name().Data());
				else
					slot = target;
			}

			// Who reads the links: where an unresolved one is said.
			struct SResolveReport
			{
				CMessageStream	*m_Messages;	// null: the log
				CStringView		m_Path;			// the file read, may be empty
			};

			void	_ResolveSlot(PLinkValue &slot, const CBaseObject &object, const CFieldDefinition &field, TMemoryView<const PBaseObject> objects,
								 const THashMap<u32, CBaseObject*> *index, const SResolveReport &report)
			{
				// The ID is taken out before the lookup, so whichever way this returns, the slot
				// is either empty or holds a real object.
				const u32	uid = _TakeID(slot);
				if (uid == 0)
					return;
				CBaseObject	*target = _FindByUID(uid, objects, index);
				if (target != nullptr)
				{
					_Store(slot, field, target, "UID", uid);
					return;
				}
				// Its linking object and field say what is lost (a section of a
				// settings file whose class is misspelt, say, or an editor's
				// object, which the reader dropped). The read goes on, the link
				// empty. To a caller's stream it is an error, as a value that
				// does not read is: the objects no longer say what the file
				// does. Only where the field's class copes with such an entry
				// (a graph's node list holding an editor's comment, a pin's
				// stale connection) is it a warning, as the drop of an unknown
				// object is; what needed it says what it lacks.
				const CString	in = report.m_Path.Empty() ? CString() : CString::Format(" in \"%.*s\"", int(report.m_Path.Length()), report.m_Path.Data());
				const bool		tolerated = (field.Properties().m_Flags & FieldFlag_LostLinksTolerated) != 0;
				// Tolerance lowers the level only in a caller's stream; without a stream the entry
				// is logged as an error either way.
				if (report.m_Messages != nullptr)
					report.m_Messages->PushFormat(tolerated ? CMessageStream::Level_Warning : CMessageStream::Level_Error,
												  "%s%08X: field \"%s\" of %s $%08X%s links no object of the file (the link is left empty)",
												  kUnresolvedLinkMessage, uid, field.Name(), object.HandlerName().Str(), object.UID(), in.Str());
				else
					CLog::Log(LogLevel_Error, LogClass(), "%s%08X: field \"%s\" of %s $%08X%s links no object of the file (the link is left empty)",
							  kUnresolvedLinkMessage, uid, field.Name(), object.HandlerName().Str(), object.UID(), in.Str());
			}

			bool	_ResolveByUID(TMemoryView<const PBaseObject> objects, CBaseObject *only, u32 fieldIndex, const SResolveReport &report)
			{
				// Four objects or fewer are scanned directly, five or more get an index. If the
				// index cannot be built, lookup stays null and the scan gives the same answers,
				// only slower.
				THashMap<u32, CBaseObject*>	index;
				const bool	indexed = objects.Count() > 4 && _BuildIndex(objects, index);
				const THashMap<u32, CBaseObject*>	*lookup = indexed ? &index : nullptr;
				auto	resolveObject = [&](CBaseObject *object)
				{
					auto	resolveField = [&](const CFieldDefinition &field)
					{
						ForEachSlotOfLinkField(object, field, [&](PLinkValue &slot) { _ResolveSlot(slot, *object, field, objects, lookup, report); });
					};
					// kInvalidIndex asks for every link field of the object; any other value picks
					// a single field.
					if (fieldIndex == kInvalidIndex)
					{
						ForEachLinkField(object, [&](const CFieldDefinition &field, void *, bool) { resolveField(field); });
						return;
					}
					// A field of another type is passed over, since its bytes hold no link ID and
					// _TakeID would wipe its value.
					const CFieldDefinition	*field = object->GetFieldDefinition(fieldIndex);
					if (field->Type().SubType() == GenericType_Link)
						resolveField(*field);
				};
				// With `only` set, just that object's links are resolved, but their targets are
				// still looked up in the whole list.
				if (only != nullptr)
					resolveObject(only);
				else
					for (const PBaseObject &o : objects)
						if (o != nullptr)
							resolveObject(o.Get());
				// An ID that matches no object is reported by _ResolveSlot and does not count as
				// failure, unlike an out-of-range DID in ResolveLinksByDID.
				return true;
			}

			// The batch of one link pass.
			struct SLinkContext
			{
				// Null when the file cannot be linked into; Add and LinkObjects then refuse.
				CContext			*m_Context = nullptr;
				CBaseObjectFile		*m_File = nullptr;
				// Read before the batch joins the file, since _LinkAll still needs the answer once
				// the file has objects.
				bool				m_FileWasEmpty = false;
				// 0 refuses an object whose UID is taken; any other value gives it a new UID.
				u32					m_CollisionMode = 0;
				TArray<PBaseObject>	m_Batch;
				// Targets before the objects that link to them. It may also hold objects reached
				// through links that are not in m_Batch.
				TArray<CBaseObject*>	m_VisitOrder;

				explicit SLinkContext(CBaseObjectFile *file)
				{
					// A file needs both a context and a path. If either is lacking, the members
					// keep their null defaults.
					if (file != nullptr && file->Context() != nullptr && !file->Path().Empty())
					{
						m_Context = file->Context();
						m_File = file;
						m_FileWasEmpty = file->ObjectCount() == 0;
					}
				}

				bool	Add(CBaseObject *object)
				{
					if (m_Context == nullptr)
						return false;
					// Null entries and objects already linked count as success, so a caller may
					// pass a mixed list and only the rest is batched.
					if (object == nullptr || (object->Flags() & CBaseObject::Flag_Linked) != 0)
						return true;
					return m_Batch.PushBack(PBaseObject(object)) != kInvalidIndex;
				}
			};

			// Post-order visit of the unlinked objects reachable from `root`.
			bool	_Visit(SLinkContext &lc, CBaseObject *root)
			{
				// m_Field and m_Element say where to resume in the object once the target pushed
				// above it is finished.
				struct SFrame { CBaseObject *m_Object; u32 m_Field; u32 m_Element; };
				constexpr u32	kInline = 80;
				SFrame			inlineFrames[kInline];
				SFrame			*frames = inlineFrames;
				u32				capacity = kInline, depth = 0;
				bool			ok = true;
				auto	push = [&](CBaseObject *o) -> bool
				{
					// The stack starts in the local array and doubles on the heap: 80 frames, then
					// 160, then 320. The local array itself must never be passed to _RawFree,
					// hence the comparison with inlineFrames.
					if (depth == capacity)
					{
						SFrame	*grown = static_cast<SFrame*>(Mem::_RawAlloc(u64(capacity) * 2 * sizeof(SFrame)));
						if (grown == nullptr)
							return false;
						memcpy(grown, frames, depth * sizeof(SFrame));
						if (frames != inlineFrames)
							Mem::_RawFree(frames);
						frames = grown;
						capacity *= 2;
					}
					// Set on push, not on pop, so that cycles end. With A linking B and B linking
					// A, B finds A already marked, records the link without descending, and the
					// order becomes B, A.
					o->_SetFlags(CBaseObject::Flag_Placing);
					o->_SetFile(lc.m_File);
					frames[depth++] = SFrame{ o, 0, 0 };
					return true;
				};
				if (!push(root))
					return false;
				while (depth != 0 && ok)
				{
					SFrame		&f = frames[depth - 1];
					CBaseObject	*o = f.m_Object;
					CBaseObject	*next = nullptr;
					const u32	fieldCount = o->FieldCount();
					// Goes on from the saved field and element, and stops as soon as a target has
					// to be visited first.
					for (; f.m_Field < fieldCount && next == nullptr; )
					{
						const CFieldDefinition	*field = o->GetFieldDefinition(f.m_Field);
						const CFieldType		type = field->Type();
						if (type.SubType() != GenericType_Link)
						{
							++f.m_Field;
							continue;
						}
						PLinkValue	*slots;
						u32			count;
						if (type.IsArray())
						{
							TFieldArray<PLinkValue>	&a = *static_cast<TFieldArray<PLinkValue>*>(field->ValueAddress(o));
							slots = a.Data();
							count = a.Count();
						}
						else
						{
							// A single link is treated as an array of one, so both kinds share the
							// loop below.
							slots = static_cast<PLinkValue*>(field->ValueAddress(o));
							count = 1;
						}
						while (f.m_Element < count)
						{
							// The element is advanced before any descent. On return the walk
							// starts at the next one, and no link is recorded twice.
							CBaseObject	*t = slots[f.m_Element++].Get();
							if (t == nullptr)
								continue;
							// Recorded ahead of the flag test, so links to objects already linked
							// or on the stack count too. Two slots naming the same target give it
							// a count of 2 for this object.
							CInternals::AddReferencer(o, t);
							if ((t->Flags() & (CBaseObject::Flag_Linked | CBaseObject::Flag_Placing)) == 0)
							{
								next = t;
								break;
							}
						}
						// Move to the next field only when this one is used up. After a descent
						// the element position must survive, as more of the array may remain.
						if (next == nullptr)
						{
							++f.m_Field;
							f.m_Element = 0;
						}
					}
					if (next != nullptr)
					{
						// push may move the stack to new memory, which leaves `f` dangling; the
						// loop fetches the top frame again.
						ok = push(next);
						continue;
					}
					// Every link has been followed by now, so the object comes after what it links
					// to. If A links B and C, and B links C, the order is C, B, A.
					ok = lc.m_VisitOrder.PushBack(o) != kInvalidIndex;
					--depth;
				}
				if (frames != inlineFrames)
					Mem::_RawFree(frames);
				return ok;
			}

			// Visits the batch to fill m_VisitOrder, hands the batch to the file, indexes the
			// UIDs, then sends events and calls VirtualLink. An object gets its context only once
			// its UID is indexed, and the last two steps use that context to tell which objects
			// were accepted.
			bool	_LinkAll(SLinkContext &lc)
			{
				QW_PROFILE_SCOPE("LinkAll");
				if (lc.m_File == nullptr)
					return false;
				const double	start = StatisticsClock();
				lc.m_VisitOrder.Clear();
				if (lc.m_Batch.Empty())
					return true;
				CBaseObjectFile	*file = lc.m_File;
				// Room is reserved before any object is marked, so running out of memory here
				// leaves the objects as they were.
				if (!lc.m_VisitOrder.Reserve(lc.m_Batch.Count()) || !file->ReserveUIDIndex(file->UIDUsedCount() + lc.m_Batch.Count()))
					return false;
				// An object reached from an earlier root already carries Flag_Placing and is not
				// visited a second time.
				for (const PBaseObject &o : lc.m_Batch)
					if ((o->Flags() & (CBaseObject::Flag_Linked | CBaseObject::Flag_Placing)) == 0 && !_Visit(lc, o.Get()))
						return false;
				// Objects from this index on are the new ones. A file with 10 objects that takes a
				// batch of 3 indexes positions 10 to 12 below.
				const u32	first = file->ObjectCount();
				if (first == 0)
					file->Objects() = std::move(lc.m_Batch);
				else
				{
					if (file->Objects().PushBack(lc.m_Batch.View()) == kInvalidIndex)
						return false;
					lc.m_Batch.Clean();
				}
				for (u32 i = first; i < file->ObjectCount(); ++i)
				{
					CBaseObject	*o = file->Objects()[i].Get();
					// Earlier objects of this same batch are indexed by now, so two new objects
					// with one UID collide as well, and the first keeps it.
					if (file->IndexOfUID(o->UID()) != kInvalidIndex)
					{
						if (lc.m_CollisionMode == 0)
						{
							CLog::Log(LogLevel_Error, LogClass(), "Unexpected BaseObject name collision, object will not be loaded: \"%s/%08X\"", file->Path().Str(), o->UID());
							o->_ClearFlags(CBaseObject::Flag_Placing);
							continue;
						}
						// The file's next number may itself be in use by an object that was read
						// with it, so draw until one is free.
						u32	uid = file->NextUID();
						while (file->IndexOfUID(uid) != kInvalidIndex)
							uid = file->NextUID();
						o->_SetUID(uid);
					}
					if (file->IndexUID(i))
					{
						o->_SetContext(lc.m_Context);
						o->_SetFile(file);
					}
				}
				// Objects that join an empty file, as on a first load, are not announced one by
				// one. Listeners are told before VirtualLink runs on the object.
				if (lc.m_Context->ListenerCount() != 0 && !lc.m_FileWasEmpty)
					for (CBaseObject *o : lc.m_VisitOrder)
						if (o->Context() != nullptr)
							lc.m_Context->_BroadcastObjectEvent(o, file->Path().Str(), file->Path().Str(), ObjectEvent_Linked);
				// The link time ends here, events included, so that the VirtualLink calls are
				// counted apart.
				const double	linked = StatisticsClock();
				FileStatistics().AddTime(SFileStatistics::Time_Link, u64((linked - start) * 1000000.0));
				// In this order an object's VirtualLink runs after those of its targets, except
				// where links form a cycle.
				for (CBaseObject *o : lc.m_VisitOrder)
				{
					// Objects without a context, such as one reached through a link but not in the
					// batch, only lose the mark, so that a later pass can visit them.
					if (o->Context() != nullptr)
						CInternals::CallVirtualLink(o);
					else
						o->_ClearFlags(CBaseObject::Flag_Placing);
				}
				FileStatistics().AddTime(SFileStatistics::Time_VirtualLink, u64((StatisticsClock() - linked) * 1000000.0));
				lc.m_VisitOrder.Clear();
				return true;
			}
		}

		bool	IsUnresolvedLinkMessage(CStringView text)
		{
			// Relies on _ResolveSlot putting kUnresolvedLinkMessage at the very start of its text;
			// a change to that format must keep it first.
			return Strings::StartsWith(text, CStringView(kUnresolvedLinkMessage));
		}

		void	CInternals::ClearLinkIDs(TMemoryView<const PBaseObject> objects)
		{
			// For slots that still hold IDs. On a resolved link, zeroing the bytes would bypass
			// the slot's own release of its object.
			for (const PBaseObject &o : objects)
				if (o != nullptr)
					ForEachLinkSlot(o.Get(), [](PLinkValue &slot) { _TakeID(slot); });
		}

		void	CInternals::ClearFieldLinkIDs(CBaseObject *object, u32 fieldIndex)
		{
			// A null object, an index without a definition and a field that is no link are all
			// quietly ignored.
			const CFieldDefinition	*field = object != nullptr ? object->GetFieldDefinition(fieldIndex) : nullptr;
			if (field != nullptr && field->Type().SubType() == GenericType_Link)
				ForEachSlotOfLinkField(object, *field, [](PLinkValue &slot) { _TakeID(slot); });
		}

		bool	CInternals::ResolveLinksByDID(TMemoryView<const PBaseObject> objects)
		{
			bool	ok = true;
			for (const PBaseObject &o : objects)
			{
				if (o == nullptr)
					continue;
				ForEachLinkField(o.Get(), [&](const CFieldDefinition &field, void *, bool)
				{
					ForEachSlotOfLinkField(o.Get(), field, [&](PLinkValue &slot)
					{
						// A DID is a position counted from 1: DID 1 is objects[0], DID 3 is
						// objects[2], and 0 means no link.
						const u32	did = _TakeID(slot);
						if (did == 0)
							return;
						if (did > objects.Count())
						{
							CLog::Log(LogLevel_Error, LogClass(), "Unresolved object DID=%08X", did);
							// The walk goes on after a bad DID, so the remaining slots are still
							// resolved or cleared although the call returns false.
							ok = false;
							return;
						}
						// A null entry at that position leaves the link empty, without a message
						// or a failure.
						if (objects[did - 1] != nullptr)
							_Store(slot, field, objects[did - 1].Get(), "DID", did);
					});
				});
			}
			return ok;
		}

		bool	CInternals::ResolveLinksByUID(TMemoryView<const PBaseObject> objects, CMessageStream *messages, CStringView path)
		{
			return _ResolveByUID(objects, nullptr, kInvalidIndex, SResolveReport{ messages, path });
		}
		bool	CInternals::ResolveObjectLinksByUID(CBaseObject *object, TMemoryView<const PBaseObject> objects, CMessageStream *messages, CStringView path)
		{
			return _ResolveByUID(objects, object, kInvalidIndex, SResolveReport{ messages, path });
		}
		bool	CInternals::ResolveFieldLinksByUID(CBaseObject *object, u32 fieldIndex, TMemoryView<const PBaseObject> objects, CMessageStream *messages, CStringView path)
		{
			return _ResolveByUID(objects, object, fieldIndex, SResolveReport{ messages, path });
		}

		bool	CInternals::LinkAll(CBaseObjectFile *file, SReadRawFile &read, u32 collisionMode)
		{
			QW_PROFILE_SCOPE("LinkAll");
			if (file == nullptr)
				return false;
			if (read.m_Pooled != 0 && read.m_Pool != nullptr)
			{
				// The whole pool is handed over, up to its end and not just to the cursor.
				const sreg	size = read.m_PoolEnd - read.m_Pool;
				if (!file->SetDataBlock(read.m_Pool, size > 0 ? u32(size) : 0))
					return false;
				read.m_Pool = nullptr;		// the block's holder frees it now
				read.m_PoolCursor = nullptr;
				read.m_PoolEnd = nullptr;
				// Each object placed in the pool keeps it: a caller may hold one
				// past the file's unloading and release.
				HBO::CObjectBlock	*block = file->DataBlockObject();
				// Objects allocated on their own need no hold on the block, so both the flag and
				// the address are checked.
				for (const PBaseObject &o : read.m_Objects)
					if (o != nullptr && (o->Flags() & CBaseObject::Flag_NotHeapOwned) != 0 && block->Holds(o.Get()))
						o->_SetPlacementBlock(block);
			}
			// Set before LinkObjects, so a VirtualLink that asks its file sees them. The binary
			// flag also decides how CSerializerQWBO::WriteFile writes the file later.
			file->SetFormatVersion(read.m_Version);
			file->SetGenerator(read.m_Generator);
			file->SetLoadedFromBinary(read.m_Kind == SReadRawFile::Kind_Binary);
			return LinkObjects(file, read.m_Objects.View(), collisionMode);
		}

		bool	CInternals::LinkObjects(CBaseObjectFile *file, TMemoryView<const PBaseObject> objects, u32 collisionMode)
		{
			SLinkContext	lc(file);
			if (lc.m_Context == nullptr || !lc.m_Batch.Reserve(objects.Count()))
				return false;
			for (const PBaseObject &o : objects)
				if (!lc.Add(o.Get()))
					return false;
			lc.m_CollisionMode = collisionMode;
			return _LinkAll(lc);
		}

		bool	CInternals::LinkNewObject(CBaseObjectFile *file, CBaseObject *object, u32 uid)
		{
			QW_PROFILE_SCOPE("LinkNewObject");
			if (object == nullptr || file == nullptr)
				return false;
			// A requested UID is not guaranteed: collision mode 1 replaces it if the file already
			// uses it, so read the UID back from the object afterwards.
			object->_SetUID(uid != 0 ? uid : file->NextUID());
			SLinkContext	lc(file);
			if (!lc.Add(object))
				return false;
			lc.m_CollisionMode = 1;
			return _LinkAll(lc);
		}

		void	CInternals::CallVirtualLink(CBaseObject *object)
		{
			// Flag_LinkCheck is raised here for the base class to clear. If it is still up after
			// the call, some override did not pass VirtualLink on to its parent.
			object->_SetFlags(CBaseObject::Flag_Linked | CBaseObject::Flag_LinkCheck | CBaseObject::Flag_NoNotify);
			// A failure is only logged; the object keeps Flag_Linked and stays in the file.
			if (!object->VirtualLink())
				CLog::Log(LogLevel_Error, LogClass(), "%s: HBO failed virtual linking \"%s\"", object->HandlerName().Str(), object->GetPathName().Str());
			if ((object->Flags() & CBaseObject::Flag_LinkCheck) != 0)
				CLog::Log(LogLevel_Error, LogClass(), "%s: VirtualLink() not correctly broadcasted in the class hierarchy all the way down to CBaseObject", object->HandlerName().Str());
			object->_ClearFlags(CBaseObject::Flag_Placing | CBaseObject::Flag_NoNotify);
		}

		void	CInternals::CallVirtualUnlink(CBaseObject *object)
		{
			// The same check as for linking, with its own flag. Flag_Linked drops only after the
			// call, so the object still counts as linked while VirtualUnlink runs, and a later
			// link pass can take it again.
			object->_SetFlags(CBaseObject::Flag_UnlinkCheck);
			object->VirtualUnlink();
			if ((object->Flags() & CBaseObject::Flag_UnlinkCheck) != 0)
				CLog::Log(LogLevel_Error, LogClass(), "%s: VirtualUnlink() not correctly broadcasted in the class hierarchy all the way down to CBaseObject", object->HandlerName().Str());
			object->_ClearFlags(CBaseObject::Flag_Linked);
		}
	}
}
