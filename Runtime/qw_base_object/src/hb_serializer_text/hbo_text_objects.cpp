/*
 * Turns objects and single fields into text and back by running CSerializerText over memory
 * streams. Writing a selection puts temporary copies in place of objects whose links leave it or
 * whose UIDs clash, so the originals are not modified. Reading builds temporary objects whose
 * links first hold raw UIDs and later real references; a file then takes over the object, or the
 * fields are copied into newly created ones. The cleanup depends on that state: raw UIDs are
 * zeroed, while references are dropped.
 */
#include "hbo_text_objects.h"
#include "hbo_serializer_text.h"
#include "hbo_context.h"
#include "hbo_value_ops.h"
#include "kr_message_stream.h"

#include <cstring>

namespace Flarewisp
{
	namespace HBO
	{
		namespace
		{
			CString	_StreamText(CDynamicMemoryStream &out)
			{
				const char	nul = '\0';
				// The length is taken before the NUL is written, so the terminator is not part of
				// the returned string.
				const u64	length = out.Tell();
				if (out.Write(&nul, 1) != 1)
					return CString();
				return CString::FromBuffer(reinterpret_cast<const char*>(out.Data()), u32(length));
			}

			template<typename F>
			void	_ForEachLinkField(const CBaseObject *object, F &&f)
			{
				const u32	count = object->FieldCount();
				for (u32 i = 0; i < count; ++i)
				{
					const CFieldDefinition	*field = object->GetFieldDefinition(i);
					// The subtype is the same for a single link and an array of links, so each
					// callback has to test IsArray itself.
					if (field->Type().SubType() == GenericType_Link)
						f(i, *field);
				}
			}

			bool	_InSelection(const CBaseObject *target, TMemoryView<const PBaseObject> selection)
			{
				// A null link points at nothing outside, so it does not force a copy.
				if (target == nullptr)
					return true;
				for (const PBaseObject &o : selection)
					if (o.Get() == target)
						return true;
				return false;
			}

			bool	_SelfContained(const CBaseObject *object, TMemoryView<const PBaseObject> selection)
			{
				bool	inside = true;
				// Tells whether the object can be written as it is, with no link leaving the
				// selection. The visit has no early exit, but once one link is outside the
				// remaining searches are skipped.
				_ForEachLinkField(object, [&](u32, const CFieldDefinition &field)
				{
					// Transient fields are not written by the normal save used here, so their
					// links do not matter.
					if ((field.Flags() & FieldFlag_Transient) != 0)
						return;
					const void	*address = field.ValueAddress(object);
					if (field.Type().IsArray())
					{
						for (const PLinkValue &l : *static_cast<const TFieldArray<PLinkValue>*>(address))
							inside = inside && _InSelection(l.Get(), selection);
					}
					else
						inside = inside && _InSelection(static_cast<const PLinkValue*>(address)->Get(), selection);
				});
				return inside;
			}

			// A copy of the source; each link slot maps through `map` (null drops it).
			template<typename FMap>
			PBaseObject	_Copy(const CBaseObject *source, FMap &&map)
			{
				// A source without a handler cannot be created again and gives a null result,
				// which callers treat as a failure.
				PBaseObject	copy = source->GetHandler() != nullptr ? source->GetHandler()->CreateObject() : PBaseObject();
				if (copy == nullptr)
					return copy;
				// The UID is carried over because text links name their target by it; links from
				// other objects still find the copy.
				copy->_SetUID(source->UID());
				const u32	count = source->FieldCount();
				for (u32 i = 0; i < count; ++i)
				{
					const CFieldDefinition	*field = source->GetFieldDefinition(i);
					const CFieldType		type = field->Type();
					const void				*src = field->ValueAddress(source);
					void					*dst = field->ValueAddress(copy.Get());
					if (type.SubType() != GenericType_Link)
					{
						if (!AssignValue(type.Word(), dst, src))
							return PBaseObject();
						continue;
					}
					// The copies belong to no context: their links are plain references.
					if (type.IsArray())
					{
						const TFieldArray<PLinkValue>	&from = *static_cast<const TFieldArray<PLinkValue>*>(src);
						TFieldArray<PLinkValue>			&to = *static_cast<TFieldArray<PLinkValue>*>(dst);
						to.Clear();
						for (const PLinkValue &l : from)
						{
							CBaseObject	*target = map(l.Get());
							// Links that were null stay as null entries, while links that the map
							// drops vanish and shorten the array. With X outside the selection, {
							// A, X, null } becomes { A, null }.
							if (target != nullptr || l == nullptr)
								if (to.PushBack(PLinkValue(target)) == kInvalidIndex)
									return PBaseObject();
						}
					}
					else
						*static_cast<PLinkValue*>(dst) = map(static_cast<const PLinkValue*>(src)->Get());
				}
				return copy;
			}

			// Copies may link to one another, even in a ring, and would then hold references to
			// each other. Cutting the links first lets them be released.
			void	_DropLinks(CBaseObject *copy)
			{
				_ForEachLinkField(copy, [&](u32, const CFieldDefinition &field)
				{
					void	*address = field.ValueAddress(copy);
					if (field.Type().IsArray())
						static_cast<TFieldArray<PLinkValue>*>(address)->Clean();
					else
						*static_cast<PLinkValue*>(address) = nullptr;
				});
			}

			// Looks only at the entries placed so far, and skips the null ones.
			bool	_UIDTaken(u32 uid, const TArray<PBaseObject> &out, u32 before)
			{
				for (u32 j = 0; j < before; ++j)
					if (out[j] != nullptr && out[j]->UID() == uid)
						return true;
				return false;
			}
		}

		// A null object gives an empty string, since WriteObject accepts it and writes nothing.
		// Fields at their default are left out.
		CString	ObjectToText(const CBaseObject *object, CMessageStream *messages)
		{
			CSerializerText			text;
			CDynamicMemoryStream	out;
			CMessageStream			dropped;
			text.WriteObject(out, object, messages != nullptr ? *messages : dropped, false);
			return _StreamText(out);
		}

		bool	FieldToText(const CBaseObject *object, u32 fieldIndex, CString &outText, CMessageStream *messages)
		{
			CSerializerText			text;
			CDynamicMemoryStream	out;
			// On failure outText keeps its old content.
			if (object == nullptr || !text.WriteFieldValueText(object, fieldIndex, out, messages))
				return false;
			outText = _StreamText(out);
			return true;
		}

		// Works in four steps: choose the original or a copy for each entry, redirect links to
		// renamed objects, write, and cut the copies' links. Any failed step gives an empty
		// string. With duplicate set, objects from different files that share a UID are told apart
		// by renaming the later one.
		CString	ObjectsToText(TMemoryView<const PBaseObject> selection, CMessageStream *messages, bool duplicate)
		{
			TArray<PBaseObject>	out;
			TArray<PBaseObject>	copies;		// every copy, its links cut before release
			struct SRemap { CBaseObject *m_Source; CBaseObject *m_Copy; };
			TArray<SRemap>		remap;
			CString				result;
			bool				ok = out.Resize(selection.Count());
			auto	internal = [&](CBaseObject *target) -> CBaseObject* { return _InSelection(target, selection) ? target : nullptr; };
			for (u32 k = 0; ok && k < selection.Count(); ++k)
			{
				const CBaseObject	*input = selection[k].Get();
				if (input == nullptr)
					continue;
				bool	clash = false;
				if (duplicate && k > 0)
					for (u32 j = 0; j < k && !clash; ++j)		// null entries are skipped, not an end
						clash = out[j] != nullptr && out[j]->UID() == input->UID() && out[j]->File() != input->File();
				if (!clash && _SelfContained(input, selection))
				{
					// The original can be written directly, because writing takes it as const.
					out[k] = selection[k];
					continue;
				}
				PBaseObject	copy = _Copy(input, internal);
				ok = copy != nullptr && copies.PushBack(copy) != kInvalidIndex;
				if (!ok)
					break;
				if (clash)
				{
					u32	uid = input->UID();
					// Steps through a fixed sequence, with 32-bit wraparound, until no earlier
					// entry has the UID. From UID 5 the first candidate is 5 * 855957 + 2531011 =
					// 6810796.
					do
						uid = uid * 855957u + 2531011u;
					while (_UIDTaken(uid, out, k));
					copy->_SetUID(uid);
					// Other selected objects still link to the source and would write its old UID,
					// so the pair is kept for the pass below.
					ok = remap.PushBack(SRemap{ selection[k].Get(), copy.Get() }) != kInvalidIndex;
				}
				out[k] = copy;
			}
			// Selected objects that link to a renamed one follow it.
			for (u32 r = 0; ok && r < remap.Count(); ++r)
			{
				const CBaseObject::CReferencerList	&referencers = remap[r].m_Source->Referencers();
				for (u32 n = 0; ok && n < referencers.Count(); ++n)
				{
					const CBaseObject	*referencer = referencers[n].m_Referencer.Get();
					for (u32 i = 0; ok && i < selection.Count(); ++i)
					{
						if (selection[i].Get() != referencer || out[i] == nullptr)
							continue;
						const SRemap	pair = remap[r];
						// The copy is made from out[i] and not from the selection, so an object
						// that links to two renamed ones keeps its first redirection. The new copy
						// has the same UID as the one it replaces, so links in the text to the
						// older copy still name it.
						PBaseObject		redirected = _Copy(out[i].Get(), [&](CBaseObject *t) { return t == pair.m_Source ? pair.m_Copy : t; });
						ok = redirected != nullptr && copies.PushBack(redirected) != kInvalidIndex;
						if (ok)
							out[i] = redirected;
						break;
					}
				}
			}
			if (ok)
			{
				CSerializerText			text;
				CDynamicMemoryStream	stream;
				CMessageStream			dropped;
				for (const PBaseObject &o : out)
					if (o != nullptr)
						text.WriteObject(stream, o.Get(), messages != nullptr ? *messages : dropped, false);
				if (stream.Tell() != 0)
					result = _StreamText(stream);
			}
			// This cleanup also runs after a failure, because copies made before it may already
			// hold links.
			out.Clean();
			for (PBaseObject &c : copies)
				_DropLinks(c.Get());
			return result;
		}

		// Reads the text, resolves its links among the read objects and hands the first object to
		// the file. The result is null on failure; a null file gives null without a message.
		PBaseObject	ParseObjectFromText(const CString &text, CBaseObjectFile *file, CMessageStream &messages)
		{
			if (file == nullptr)
				return PBaseObject();
			SReadRawFile	read;
			read.m_Objects.Reserve(1);
			ISerializer::SReadLocalContext	local;
			local.m_Path = file->Path();
			CSerializerText		serializer;
			CConstMemoryStream	stream(text.Data(), text.Length());
			if (!serializer.ReadObject(read, local, stream, messages) || read.m_Objects.Count() == 0)
			{
				messages.Error("Failed parsing object in \"%s\"", file->Path().Str());
				// The links are still raw UIDs here, so they must be zeroed and not released as if
				// they were references.
				CInternals::ClearLinkIDs(read.m_Objects.View());
				return PBaseObject();
			}
			CInternals::ResolveLinksByUID(read.m_Objects.View(), &messages, file->Path().View());
			// Linking copies these into the file: it keeps its own.
			read.m_Version = file->FormatVersion();
			read.m_Generator = file->Generator();
			read.m_Kind = file->LoadedFromBinary() ? SReadRawFile::Kind_Binary : SReadRawFile::Kind_Text;
			const PBaseObject	object = read.m_Objects[0];
			if (!CInternals::LinkAll(file, read, 1))
			{
				messages.Error("Failed linking object in \"%s\"", file->Path().Str());
				// After the resolve step the links are real references, so they are dropped here
				// and not just zeroed.
				for (const PBaseObject &o : read.m_Objects)
					_DropLinks(o.Get());
				return PBaseObject();
			}
			return object;
		}

		bool	ParseFieldFromText(CBaseObject *object, u32 fieldIndex, const CString &text, CMessageStream &messages)
		{
			CConstMemoryStream	stream(text.Data(), text.Length());
			return CSerializerText::SetFieldFromText(object, fieldIndex, stream, messages);
		}

		// Adds new objects to the file instead of taking over the read ones: outObjects[i] is the
		// counterpart of read object i. A failed read leaves outObjects as it was, and a later
		// failure empties it.
		bool	MergeTextIntoFile(const CString &text, CBaseObjectFile *file, TArray<PBaseObject> &outObjects, CMessageStream &messages)
		{
			if (file == nullptr)
				return false;
			SReadRawFile	read;
			read.m_Objects.Reserve(16);
			ISerializer::SReadLocalContext	local;
			local.m_Path = file->Path();
			CSerializerText		serializer;
			CConstMemoryStream	stream(text.Data(), text.Length());
			if (!serializer.ReadFile(read, local, stream, messages))
			{
				messages.Error("Failed parsing text object to merge in \"%s\"", file->Path().Str());
				return false;
			}
			const u32	n = read.m_Objects.Count();
			outObjects.Clear();
			bool	ok = outObjects.Resize(n);
			for (u32 i = 0; ok && i < n; ++i)
			{
				// The whole set is created before any link is redirected, so each read object has
				// a counterpart by then, whatever the order in the text.
				outObjects[i] = CContext::NewObjectFromHandler(read.m_Objects[i]->GetHandler(), file->Context(), file, 0);
				if (outObjects[i] == nullptr || outObjects[i]->File() != file)
				{
					messages.Error("Failed creating new object");
					ok = false;
				}
			}
			if (ok)
			{
				// Links between the read objects go to their new counterparts.
				auto	redirect = [&](CBaseObject *t) -> CBaseObject*
				{
					for (u32 j = 0; j < n; ++j)
						if (read.m_Objects[j].Get() == t)
							return outObjects[j].Get();
					// A target that is not among the read objects is kept as it is.
					return t;
				};
				for (const PBaseObject &o : read.m_Objects)
					_ForEachLinkField(o.Get(), [&](u32, const CFieldDefinition &field)
					{
						void	*address = field.ValueAddress(o.Get());
						if (field.Type().IsArray())
						{
							for (PLinkValue &l : *static_cast<TFieldArray<PLinkValue>*>(address))
								l = redirect(l.Get());
						}
						else
						{
							PLinkValue	&l = *static_cast<PLinkValue*>(address);
							l = redirect(l.Get());
						}
					});
				for (u32 i = n; ok && i-- > 0;)
				{
					CBaseObject	*source = read.m_Objects[i].Get();
					CBaseObject	*target = outObjects[i].Get();
					const u32	count = source->FieldCount();
					// Both objects come from the same handler, so field indices match. Only values
					// that differ from what the new object already holds are set.
					for (u32 f = 0; f < count; ++f)
						if (!target->GetFieldDefinition(f)->Equals(target, source->FieldData(f)))
							CInternals::SetField(target, *target->GetFieldDefinition(f), source->FieldData(f));
					target->_SetFlags(CBaseObject::Flag_MergeMark);
				}
			}
			// The read objects hold plain references (no context): cut them.
			for (const PBaseObject &o : read.m_Objects)
				_DropLinks(o.Get());
			if (!ok)
			{
				// Unlinking takes back the objects that were created before the failure.
				for (PBaseObject &o : outObjects)
					if (o != nullptr)
						o->Unlink();
				outObjects.Clear();
			}
			return ok;
		}
	}
}
