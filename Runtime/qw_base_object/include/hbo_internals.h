// The object model's internal entry points: the class registry, the
// declaration scope, field assignment and the referencer bookkeeping of
// links. Reflected classes reach them through the declaration helpers of
// hbo_declaration.h; other code goes through CBaseObject and the contexts.
//
// Declaration scope: one process-wide recursive lock is held from
// BeginClassDeclaration to EndClassDeclaration. Every reflected constructor
// asks IsDeclaringClass: an atomic "declaration open" flag is tested first
// and the lock is taken only when it is set, so ordinary construction costs
// one load, and a constructor on another thread waits only while a
// declaration is open, then sees false.
#pragma once

#include "hbo_handler.h"

namespace Flarewisp
{
	class CBaseObjectFile;
	class CMessageStream;
	typedef TRefPtr<CBaseObjectFile>	PBaseObjectFile;

	namespace HBO
	{
		class CContext;
		struct SReadRawFile;

		class CInternals
		{
		public:
			// Registry. Null when the name is taken (the first handler is kept, no
			// message) or when memory runs out.
			static CHandler		*RegisterHandlerClass(const char *name, u32 objectSize, CHandler::FNew newFn, CHandler::FPlacement placementFn);
			static CHandler		*FindHandler(const char *name, u32 length);
			static CHandler		*FindHandler(CStringView name) { return FindHandler(name.Data(), name.Length()); }
			// Empties `out`, then one entry per registered handler. False when out of memory.
			static bool			ListHandlers(TArray<SHandlerListEntry> &out);
			static u32			HandlerCount();

			// Declaration scope.
			static void			BeginClassDeclaration(CHandler *handler);
			static bool			IsDeclaringClass();
			static bool			PushClassDefinition(CClassDefinition *classDef, CHandler *handler, const void *object);
			static CClassDefinition	*EndClassDefinition();
			static void			EndClassDeclaration(const void *prototype);
			// Withdraws a class: nothing when *classDef is null; otherwise
			// unregisters the handler, clears *handler, destroys the definition
			// and clears *classDef.
			static void			UnregisterHandlerClass(CClassDefinition *&classDef, CHandler *&handler);

			// Object set-up.
			static void			ResetFieldsToDefaults(CBaseObject *object);
			static void			MarkNotHeapOwned(CBaseObject *object);

			// Field assignment: see hbo_set_field.h.
			static bool			SetField(CBaseObject *object, const CFieldDefinition &fieldDef, const void *src);

			// Referencer bookkeeping of one link slot of `object` holding `target`:
			// the pair (object, count) in target's referencer list gains or loses
			// one count (the entry goes at 0). Removing a pair that is not recorded
			// does nothing. False when the list cannot grow.
			static bool			AddReferencer(CBaseObject *object, CBaseObject *target);
			static void			RemoveReferencer(CBaseObject *object, CBaseObject *target);

			// Files in a context's map (see hbo_registry.h).
			static PBaseObjectFile	RegisterFile(CContext *context, CStringView purePath, CBaseObjectFile *file, u32 event);
			static bool			UnregisterFile(CBaseObjectFile *file);
			static bool			RenameFile(CBaseObjectFile *file, const CString &newPath);
			// Unlinks and releases every object of the file; `remove` also takes
			// the file out of its context.
			static void			UnloadFile(CBaseObjectFile *file, bool remove);

			// Link identifiers left by readers in link slots (low 32 bits).
			static void			ClearLinkIDs(TMemoryView<const PBaseObject> objects);
			// Those of one field of an object (nothing for a field that links nothing).
			static void			ClearFieldLinkIDs(CBaseObject *object, u32 fieldIndex);
			static bool			ResolveLinksByDID(TMemoryView<const PBaseObject> objects);
			// A UID that names no object of the list leaves its link empty, said
			// with the field, its object and `path` (the file read, when known) to
			// `messages` as an error (a warning in a field flagged
			// FieldFlag_LostLinksTolerated), or to the log as an error without
			// them. The resolution goes on and succeeds.
			static bool			ResolveLinksByUID(TMemoryView<const PBaseObject> objects, CMessageStream *messages = nullptr, CStringView path = CStringView());
			static bool			ResolveObjectLinksByUID(CBaseObject *object, TMemoryView<const PBaseObject> objects, CMessageStream *messages = nullptr, CStringView path = CStringView());
			static bool			ResolveFieldLinksByUID(CBaseObject *object, u32 fieldIndex, TMemoryView<const PBaseObject> objects, CMessageStream *messages = nullptr, CStringView path = CStringView());
			static u32			CountLinksTo(const CBaseObject *object, const CBaseObject *target);

			// Linking.
			static bool			LinkAll(CBaseObjectFile *file, SReadRawFile &read, u32 collisionMode);
			static bool			LinkObjects(CBaseObjectFile *file, TMemoryView<const PBaseObject> objects, u32 collisionMode);
			static bool			LinkNewObject(CBaseObjectFile *file, CBaseObject *object, u32 uid);
			static void			CallVirtualLink(CBaseObject *object);
			static void			CallVirtualUnlink(CBaseObject *object);

			// The code of the same base type with `dimension` components (codes 3
			// to 18); 21 for anything else.
			static u32			VectorTypeOfDimension(u32 typeCode, u32 dimension);

			// Live CBaseObject instances.
			static u32			LiveObjectCount();
			static void			_ResetCounters();
		};

		// The process-wide log class "BaseObject" (invalid outside the module's life).
		u32		LogClass();
	}
}
