/*
 * Describes each registered class by a handler that creates its objects, answers kind queries and
 * knows its parents and derived classes. Handlers live in a name map in the module state, which
 * holds plain pointers, so registration and unregistration create and delete them. The order
 * matters: class declarations are added first, finalizing then links the handler to its parents,
 * and derived handlers must be unregistered before those parents. Creation runs the stored
 * function and then writes the field defaults over what the constructor left.
 */
#include "hbo_internals.h"
#include "hbo_base_object.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_module_state.h"
#include "kr_assert.h"
#include "kr_log.h"

#include <cstring>

namespace Flarewisp
{
	namespace HBO
	{
		CHandler::CHandler(const CString &name, u32 objectSize, FNew newFn, FPlacement placementFn)
		:	m_New(newFn), m_Placement(placementFn), m_Name(name), m_ObjectSize(objectSize)
		{
		}

		TMemoryView<CFieldDefinition* const>	CHandler::FieldDefinitions() const
		{
			const CClassDefinition	*def = ClassDefinition();
			return def != nullptr ? def->AllFields() : TMemoryView<CFieldDefinition* const>();
		}

		bool	CHandler::IsKindOf(const CHandler *base) const
		{
			// A chain entry can hold a null handler, which a null base would otherwise match.
			if (base == nullptr)
				return false;
			// The chain is a flat list, so an ancestor is found by one scan without visiting the
			// parents' own handlers.
			for (const SClassChainEntry &e : m_ClassChain)
				if (e.m_Handler == base)
					return true;
			return false;
		}

		bool	CHandler::DerivesFromClassOf(const CBaseObject *object) const
		{
			return object != nullptr && IsKindOf(object->GetHandler());
		}

		bool	IsKindOf(const CHandler *base, const CHandler *handler)
		{
			return base != nullptr && handler != nullptr && handler->IsKindOf(base);
		}

		bool	IsKindOf(const CHandler *base, const CBaseObject *object)
		{
			return object != nullptr && IsKindOf(base, object->GetHandler());
		}

		PBaseObject	CHandler::CreateObject() const
		{
			PBaseObject	object(m_New != nullptr ? m_New() : nullptr);
			if (object != nullptr)
				CInternals::ResetFieldsToDefaults(object.Get());
			return object;
		}

		PBaseObject	CHandler::ConstructObjectAt(void *memory) const
		{
			PBaseObject	object(m_Placement != nullptr ? m_Placement(memory) : nullptr);
			if (object != nullptr)
			{
				// The memory belongs to the caller, so the object is marked before its reference
				// is handed out.
				CInternals::MarkNotHeapOwned(object.Get());
				CInternals::ResetFieldsToDefaults(object.Get());
			}
			return object;
		}

		PBaseObject	CHandler::NewObjectInPlace(void *memory) const { return ConstructObjectAt(memory); }

		bool	CHandler::_AddClassDeclaration(const SClassChainEntry &entry)
		{
			return m_ClassChain.PushBack(entry) != kInvalidIndex;
		}

		void	CHandler::_FinalizeHandler(const void *prototype)
		{
			// Until now each entry holds the address of its class's part within the prototype;
			// subtracting the prototype's address leaves an offset valid for other objects. With a
			// prototype at 0x1000, an entry of 0x1010 becomes 0x10. This must run once per
			// handler, as a second pass would subtract again.
			const sreg	base = reinterpret_cast<sreg>(prototype);
			for (u32 i = 0; i < m_ClassChain.Count(); ++i)
			{
				SClassChainEntry	&e = m_ClassChain[i];
				e.m_ObjectOffset -= base;
				if (i == 0)
					continue;
				// Entry 0 is skipped as the class itself; the rest are parents, whose handlers
				// must already exist to take this one into their derived lists.
				QW_RELEASE_ASSERT_MESSAGE(e.m_Handler != nullptr, "BaseObject handler was registered before the handler of one of its derived parent classes.");
				if (e.m_Handler != nullptr)
					e.m_Handler->_AddInheritedClass(this);
			}
			// The prototype's table of virtual functions (its first word).
			m_VirtualTable = prototype != nullptr ? *static_cast<const void* const*>(prototype) : nullptr;
		}

		void	CHandler::_DismantleHandler()
		{
			// Mirrors the linking done when finalizing: the parents are still needed here, so they
			// have to be unregistered later than this handler.
			for (u32 i = 1; i < m_ClassChain.Count(); ++i)
			{
				CHandler	*parent = m_ClassChain[i].m_Handler;
				QW_RELEASE_ASSERT_MESSAGE(parent != nullptr, "BaseObject handler was unregistered after the handler of one of its derived parent classes.");
				if (parent != nullptr)
					parent->_RemoveInheritedClass(this);
			}
		}

		void	CHandler::_AddInheritedClass(CHandler *derived)
		{
			if (m_Derived.Contains(derived))
			{
				QW_RELEASE_ASSERT_MESSAGE(false, "Multiple registrations of same inherited class.");
				return;
			}
			m_Derived.PushBack(derived);
		}

		void	CHandler::_RemoveInheritedClass(CHandler *derived)
		{
			const u32	i = m_Derived.IndexOf(derived);
			if (i == kInvalidIndex)
			{
				QW_RELEASE_ASSERT_MESSAGE(false, "Multiple unregistrations of same inherited class.");
				return;
			}
			// The last element may fill the gap, so the order of derived classes carries no
			// meaning.
			m_Derived.RemoveUnordered(i);
		}

		//----------------------------------------------------------------------------
		// Registry.

		CHandler	*CInternals::RegisterHandlerClass(const char *name, u32 objectSize, CHandler::FNew newFn, CHandler::FPlacement placementFn)
		{
			// Without a handler map nothing can be registered, and the caller gets null, just as
			// for a taken name or a failed allocation.
			CHandlerMap	*map = ModuleState().m_Handlers;
			if (map == nullptr || name == nullptr)
				return nullptr;
			const CStringView	view(name);
			if (map->Contains(view))
				return nullptr;		// the name is taken: the first handler stays
			const CString	key(view);
			if (key.Empty() && view.Length() != 0)
				return nullptr;
			CHandler	*handler = Mem::New<CHandler>(key, objectSize, newFn, placementFn);
			if (handler == nullptr)
				return nullptr;
			if (map->Insert(key, handler) == nullptr)
			{
				// The map did not take the pointer, so nothing else would free the handler.
				Mem::Delete(handler);
				return nullptr;
			}
			return handler;
		}

		CHandler	*CInternals::FindHandler(const char *name, u32 length)
		{
			CHandlerMap	*map = ModuleState().m_Handlers;
			if (map == nullptr)
				return nullptr;
			CHandler	**h = map->Find(CStringView(name, length));
			return h != nullptr ? *h : nullptr;
		}

		// False means memory ran out and the list is only partly filled; a module without a
		// handler map gives an empty list and true.
		bool	CInternals::ListHandlers(TArray<SHandlerListEntry> &out)
		{
			out.Clear();
			CHandlerMap	*map = ModuleState().m_Handlers;
			if (map == nullptr)
				return true;
			for (const auto &entry : *map)
				if (out.PushBack(SHandlerListEntry{ entry.m_Key, entry.m_Value }) == kInvalidIndex)
					return false;
			return true;
		}

		u32		CInternals::HandlerCount()
		{
			CHandlerMap	*map = ModuleState().m_Handlers;
			return map != nullptr ? map->Count() : 0;
		}

		bool	CHandler::UnregisterHandler(CHandler *handler)
		{
			if (handler == nullptr)
				return false;
			// Objects of exactly this class still loaded, in any context: report
			// the first per file and unload that file before the class goes.
			TArray<CContext*>	contexts;
			CContext::CollectContexts(contexts);
			for (CContext *context : contexts)
			{
				TArray<PBaseObjectFile>	files;
				// A separate list of references, so unloading a file inside the loop cannot
				// disturb the iteration or free the file while it is in use.
				context->CollectFiles(files);
				for (const PBaseObjectFile &file : files)
				{
					for (u32 i = 0; i < file->ObjectCount(); ++i)
					{
						const PBaseObject	object = file->Objects()[i];
						// Compared by exact handler, so objects of derived classes do not count
						// here.
						if (object == nullptr || object->GetHandler() != handler)
							continue;
						// The count printed includes the reference held by the local variable.
						CLog::Log(LogLevel_Warning, LogClass(), "Leaking object at %s::UnregisterHandler() (%d refs): '%s'",
								  handler->Name().Str(), int(object->RefCount()), object->GetPathName().Str());
						CLog::Log(LogLevel_Warning, LogClass(), "  Forcing unload the whole file: %s", file->Path().Str());
						file->Unload();
						// Unloading changes the object list being walked, so the loop must not go
						// on with this file.
						break;
					}
				}
			}
			handler->_DismantleHandler();
			CHandlerMap	*map = ModuleState().m_Handlers;
			if (map == nullptr)
				return false;
			CHandler	**found = map->Find(handler->Name());
			if (found == nullptr || *found != handler)
				return false;
			// Removed while the handler still exists, because the key passed in is the handler's
			// own name.
			map->Remove(handler->Name());
			Mem::Delete(handler);
			return true;
		}

		void	CInternals::UnregisterHandlerClass(CClassDefinition *&classDef, CHandler *&handler)
		{
			if (classDef == nullptr)
				return;
			// The handler goes first: unregistering may unload files whose objects still have
			// their fields described by the class definition. Both references end up null, so a
			// repeated call returns at the check above.
			CHandler::UnregisterHandler(handler);
			handler = nullptr;
			Mem::Delete(classDef);
			classDef = nullptr;
		}

		//----------------------------------------------------------------------------
		// Object set-up.

		void	CInternals::ResetFieldsToDefaults(CBaseObject *object)
		{
			const CClassDefinition	*def = object->GetClassDefinition();
			if (def == nullptr)
				return;
			for (CFieldDefinition *field : def->AllFields())
			{
				// A non-zero width marks a field whose default can be copied as raw bytes; with
				// zero the field has to assign its default itself.
				const u32	width = field->_PlainWidth();
				if (width != 0)
					memcpy(field->ValueAddress(object), field->_BoundDefault(), width);
				else
					field->ResetToDefault(object);
			}
		}

		void	CInternals::MarkNotHeapOwned(CBaseObject *object)
		{
			object->_SetFlags(CBaseObject::Flag_NotHeapOwned);
		}

		u32		CInternals::VectorTypeOfDimension(u32 typeCode, u32 dimension)
		{
			if (typeCode < GenericType_Bool || typeCode > GenericType_Float4 || dimension < 1 || dimension > 4)
				return 21;
			// Type codes run in groups of four from GenericType_Bool, one code per dimension. The
			// division finds the start of the group: for GenericType_Bool + 6 and dimension 2, 6 /
			// 4 * 4 gives 4, and adding 2 - 1 yields GenericType_Bool + 5.
			const u32	base = GenericType_Bool + ((typeCode - GenericType_Bool) / 4) * 4;
			return base + dimension - 1;
		}
	}
}
