// Handlers: the runtime record of each reflected class, and the class
// registry.
//
// Every reflected class registers once, when its library starts, under its
// class name (HBO::CInternals::RegisterHandlerClass), and unregisters when it
// stops. A base class registers before the classes derived from it and
// unregisters after them; the reverse order is reported by an assertion and
// the missing entry is skipped. The registry is a map keyed by class name; it
// has no lock: registration happens while libraries start and stop, lookups
// from any thread in between. Handlers never move once registered.
//
// The class chain holds the class itself, then its reflected bases, nearest
// first; it makes IsKindOf work. Objects are created through the handler:
// CreateObject on the heap, ConstructObjectAt in memory the caller owns
// (marked not heap-owned, so the last release destroys without freeing);
// both reset every field to its declared default without callbacks.
#pragma once

#include "hbo_class_definition.h"
#include "kr_refcounter.h"

namespace Flarewisp
{
	class CBaseObject;
	typedef TRefPtr<CBaseObject>	PBaseObject;

	namespace HBO
	{
		class CHandler;

		// One link of a class chain. The object address is the prototype while
		// the declaration runs; finalisation turns it into the offset of that
		// class's part within an object.
		struct SClassChainEntry
		{
			CClassDefinition	*m_ClassDefinition = nullptr;
			CHandler			*m_Handler = nullptr;
			sreg				m_ObjectOffset = 0;

			SClassChainEntry() = default;
			SClassChainEntry(CClassDefinition *def, CHandler *handler, const void *object) : m_ClassDefinition(def), m_Handler(handler), m_ObjectOffset(reinterpret_cast<sreg>(object)) {}
		};

		class CHandler
		{
		public:
			typedef CBaseObject	*(*FNew)();				// heap: object allocation then constructor; null on failure
			typedef CBaseObject	*(*FPlacement)(void *memory);	// null memory gives null

			CHandler(const CString &name, u32 objectSize, FNew newFn, FPlacement placementFn);
			~CHandler() = default;
			CHandler(const CHandler &) = delete;
			CHandler	&operator=(const CHandler &) = delete;

			const CString		&Name() const { return m_Name; }
			u32					ObjectSize() const { return m_ObjectSize; }
			bool				Registering() const { return m_Registering; }
			const void			*VirtualTable() const { return m_VirtualTable; }
			TMemoryView<const SClassChainEntry>	ClassChain() const { return m_ClassChain.View(); }
			TMemoryView<CHandler* const>		DerivedClasses() const { return TMemoryView<CHandler* const>(m_Derived.Data(), m_Derived.Count()); }
			CClassDefinition	*ClassDefinition() const { return m_ClassChain.Count() != 0 ? m_ClassChain[0].m_ClassDefinition : nullptr; }

			// Every field of the class, inherited first; index i holds field i.
			TMemoryView<CFieldDefinition* const>	FieldDefinitions() const;

			// True when `base` is in this handler's chain (this class is base or derives from it).
			bool				IsKindOf(const CHandler *base) const;
			// True when the object's handler is in this handler's chain.
			bool				DerivesFromClassOf(const CBaseObject *object) const;

			PBaseObject			CreateObject() const;
			PBaseObject			ConstructObjectAt(void *memory) const;
			PBaseObject			NewObjectInPlace(void *memory) const;		// ConstructObjectAt, under the binary reader's name

			CBaseObject			*_RawNew() const { return m_New(); }
			bool				_AddClassDeclaration(const SClassChainEntry &entry);
			void				_FinalizeHandler(const void *prototype);
			void				_DismantleHandler();
			void				_AddInheritedClass(CHandler *derived);
			void				_RemoveInheritedClass(CHandler *derived);
			void				_SetRegistering(bool registering) { m_Registering = registering; }

			// Unloads the files that still hold objects of exactly this class
			// (leak report), unlinks the chain, removes the handler from the
			// registry and destroys it. False for null or an unknown handler
			// (which is then left alive).
			static bool			UnregisterHandler(CHandler *handler);

		private:
			FNew					m_New;
			FPlacement				m_Placement;
			TArray<SClassChainEntry>	m_ClassChain;
			TArray<CHandler*>		m_Derived;
			CString					m_Name;
			u32						m_ObjectSize;
			const void				*m_VirtualTable = nullptr;
			bool					m_Registering = false;
		};

		// Type tests; false whenever an argument is null.
		bool	IsKindOf(const CHandler *base, const CHandler *handler);
		bool	IsKindOf(const CHandler *base, const CBaseObject *object);

		struct SHandlerListEntry
		{
			CString		m_Name;
			CHandler	*m_Handler;
		};
	}
}
