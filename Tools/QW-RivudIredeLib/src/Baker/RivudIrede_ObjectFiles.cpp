// Editor-only objects and path fields of loaded object files, and what a
// file's read lost.
#include "RivudIrede_ObjectFiles.h"

#include "hbo_class_definition.h"
#include "hbo_field_definition.h"
#include "hbo_serializer_text.h"
#include "kr_message_stream.h"
#include "kr_string_utils.h"

namespace Flarewisp
{
	namespace BakeObjectFiles
	{
		namespace
		{
			typedef HBO::TFieldArray<HBO::PLinkValue>	CLinkArray;

			// Referenced by no object other than `from` (and itself).
			bool	HeldAlone(const CBaseObject &object, const CBaseObject &from)
			{
				// A link from the object to itself does not count as another holder. An empty
				// referencer matches neither object, so it does count and the object is kept.
				const CBaseObject::CReferencerList	&referencers = object.Referencers();
				for (u32 i = 0; i < referencers.Count(); ++i)
				{
					const CBaseObject	*r = referencers[i].m_Referencer.Get();
					if (r != &from && r != &object)
						return false;
				}
				return true;
			}

			// Appends to `held`, marked, the objects of the file that `from`
			// links to and holds alone.
			bool	AppendHeld(CBaseObjectFile &file, CBaseObject &from, TArray<CBaseObject*> &held)
			{
				for (u32 f = 0; f < from.FieldCount(); ++f)
				{
					const HBO::CFieldDefinition	*field = from.GetFieldDefinition(f);
					if (field->Type().SubType() != HBO::GenericType_Link)
						continue;
					const HBO::PLinkValue	*links;
					u32						count;
					if (field->Type().IsArray())
					{
						const CLinkArray	&array = *static_cast<const CLinkArray*>(field->ValueAddress(&from));
						links = array.Data();
						count = array.Count();
					}
					else
					{
						links = static_cast<const HBO::PLinkValue*>(field->ValueAddress(&from));
						// A single link is read as an array of one, so both kinds of field share
						// the loop below.
						count = 1;
					}
					for (u32 i = 0; i < count; ++i)
					{
						CBaseObject	*target = links[i].Get();
						// Skips empty links, objects of other files, objects already listed and
						// objects something else refers to. If A links to B and C, and both link
						// to D, then D has two holders and stays in the file.
						if (target == nullptr || target->File() != &file || (target->Flags() & CBaseObject::Flag_Visiting) != 0 || !HeldAlone(*target, from))
							continue;
						if (held.PushBack(target) == kInvalidIndex)
							return false;
						// Marked only once it is in the list, so that ClearMarks, which walks the
						// list, reaches every mark, also after a failed append.
						target->_SetFlags(CBaseObject::Flag_Visiting);
					}
				}
				return true;
			}

			void	ClearMarks(TArray<CBaseObject*> &objects)
			{
				for (CBaseObject *o : objects)
					o->_ClearFlags(CBaseObject::Flag_Visiting);
			}
		}

		bool	IsEditorOnly(const CBaseObject &object)
		{
			const CStringView	name = object.HandlerName().View();
			// Judged by the class name alone: anything beginning with "CEditor", or exactly
			// "CAnnotation".
			return Strings::StartsWith(name, CStringView("CEditor"), true) || name == CStringView("CAnnotation");
		}

		bool	IsPathField(const HBO::CFieldDefinition &field)
		{
			const HBO::SFieldProperties	&props = field.Properties();
			// The semantic counts only when its flag is set. The range includes both ends, so
			// every semantic between the two constants is taken for a path.
			return (props.m_Flags & HBO::FieldFlag_HasSemantic) != 0 && props.m_Semantic >= kFirstPathSemantic && props.m_Semantic <= kLastPathSemantic;
		}

		bool	IsDependencyField(const HBO::CFieldDefinition &field)
		{
			const u32	type = field.Type().SubType();
			return (type == HBO::GenericType_String || type == HBO::GenericType_StringUnicode) &&
				   (field.Flags() & HBO::FieldFlag_Transient) == 0 && IsPathField(field);
		}

		// Narrower than a dependency in type, since RemapPaths reads the values as CString and
		// Unicode strings are left out; wider in that transient fields are included.
		bool	IsRemappedPathField(const HBO::CFieldDefinition &field)
		{
			return field.Type().SubType() == HBO::GenericType_String && IsPathField(field);
		}

		// On false the file may already have lost some objects, while outRemoved stays 0.
		bool	RemoveEditorObjects(CBaseObjectFile &file, u32 *outRemoved)
		{
			u32	removed = 0;
			if (outRemoved != nullptr)
				*outRemoved = 0;
			// The walk is over a copy of the list: removals leave holes in the
			// file's own, and reading it would close them after every object.
			TArray<PBaseObject>	objects;
			if (!objects.Copy(file.Objects()))
				return false;
			TArray<CBaseObject*>	held;
			if (!held.Reserve(100))
				return false;
			for (const PBaseObject &object : objects)
			{
				if (object == nullptr || object->File() != &file || !IsEditorOnly(*object))
					continue;
				// The editor object first, then what it holds, each once (the
				// list is the walk's work list).
				held.Clear();
				held.PushBack(object.Get());
				object->_SetFlags(CBaseObject::Flag_Visiting);
				// The count is read again on each pass because AppendHeld lengthens the list; that
				// is how objects held through other held objects are reached.
				for (u32 i = 0; i < held.Count(); ++i)
				{
					if (!AppendHeld(file, *held[i], held))
					{
						ClearMarks(held);
						return false;
					}
				}
				// Cleared before the removals, while the raw pointers in the list still refer to
				// objects of the file.
				ClearMarks(held);
				for (u32 i = 1; i < held.Count(); ++i)
					held[i]->RemoveFromFile();
				object->RemoveFromFile();
				// Counts the editor object too: one that holds two others adds 3.
				removed += held.Count();
			}
			if (outRemoved != nullptr)
				*outRemoved = removed;
			return true;
		}

		// The callback edits the path in place and returns whether it changed. The result counts
		// fields written, not paths: an array with two of its five paths changed adds 1.
		u32		RemapPaths(CBaseObjectFile &file, FRemapPath remap, void *context)
		{
			u32	written = 0;
			for (const PBaseObject &object : file.Objects())
			{
				if (object == nullptr)
					continue;
				for (u32 f = 0; f < object->FieldCount(); ++f)
				{
					const HBO::CFieldDefinition	*field = object->GetFieldDefinition(f);
					if (!IsRemappedPathField(*field))
						continue;
					bool	changed = false;
					if (field->Type().IsArray())
					{
						HBO::TFieldArray<CString>	paths;
						// The callback works on a copy and the result goes back through SetField;
						// an array that cannot be copied is left as it was.
						if (!paths.Copy(*static_cast<const HBO::TFieldArray<CString>*>(object->FieldData(f))))
							continue;
						// The |= still calls the callback after a first change, so every non-empty
						// path of the array is remapped.
						for (CString &path : paths)
							changed |= !path.Empty() && remap(context, *object, path);
						if (changed && object->SetField(f, &paths))
							++written;
					}
					else
					{
						CString	path = *static_cast<const CString*>(object->FieldData(f));
						changed = !path.Empty() && remap(context, *object, path);
						if (changed && object->SetField(f, &path))
							++written;
					}
				}
			}
			return written;
		}

		// Returns a constant phrase for the caller to put after a subject; there is nothing to
		// free.
		const char	*ReadLosses(const CMessageStream &loadMessages)
		{
			bool	values = false, links = false;
			for (u32 i = 0; i < loadMessages.Count(); ++i)
			{
				if (loadMessages[i].m_Level < CMessageStream::Level_Error)
					continue;
				if (HBO::IsUnresolvedLinkMessage(loadMessages[i].m_Text.View()))
					links = true;
				else
					values = true;
			}
			// Also the answer when there is no error at all, so it tells what kind of loss
			// occurred, not whether there was one.
			if (!links)
				return "has values it cannot read";
			return values ? "has values it cannot read and lost links to objects its reader did not keep" : "lost links to objects its reader did not keep";
		}
	}
}
