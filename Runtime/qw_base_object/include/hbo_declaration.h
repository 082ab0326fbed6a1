// Declaring reflected classes.
//
// A reflected class X names HBO::TBaseObjectConstructor<X> as its first base,
// then its reflected base, puts HBO_DECLARE_CLASS(X) in its body, and writes
// its field builder:
//
//   class CEmitterSettings : public HBO::TBaseObjectConstructor<CEmitterSettings>, public CBaseObject
//   {
//       HBO_DECLARE_CLASS(CEmitterSettings);
//   public:
//       float		m_Rate = 0;
//       CString	m_Name;
//   };
//
//   HBO::CClassDefinition	*CEmitterSettings::BuildClassDefinition(CEmitterSettings *proto)
//   {
//       HBO::CClassDefinition	*def = HBO::NewClassDefinition<CEmitterSettings>("CEmitterSettings");
//       if (def != nullptr)
//           def->AddField("Rate", proto->m_Rate, HBO::FieldProp_Default<float>(1.0f))
//               .AddField("Name", proto->m_Name, HBO::FieldProp_Semantic(27));
//       return HBO::FinalizeClassDefinition(def, proto);
//   }
//   HBO_DEFINE_CLASS(CEmitterSettings)
//
// Registration (X::RegisterHandler, from the library's start-up, bases
// first): the handler is registered under the class name, the declaration
// opens, a prototype X is constructed (each constructor of the chain pushes
// its class's definition, building it once), the definition is completed
// with the inherited fields, the declaration closes. X::UnregisterHandler
// withdraws the class (derived classes first).
#pragma once

#include "hbo_base_object.h"
#include "kr_assert.h"

// The prototype is still under construction while its class definition is
// built: its dynamic type is not yet its class. Code that takes member
// addresses from it or converts its pointer opts out of the sanitizer's
// dynamic-type check.
#define HBO_PROTOTYPE_ACCESS	__attribute__((no_sanitize("vptr")))

namespace Flarewisp
{
	namespace HBO
	{
		// The empty first base of every reflected class: while a declaration is
		// open it pushes its class's definition before the base classes push
		// theirs, so the chain starts with the most derived class.
		template<typename X>
		class TBaseObjectConstructor
		{
		protected:
			HBO_PROTOTYPE_ACCESS TBaseObjectConstructor()
			{
				if (CInternals::IsDeclaringClass())
				{
					X	*self = static_cast<X*>(this);
					if (X::m_ClassDefinition == nullptr)
						X::m_ClassDefinition = X::BuildClassDefinition(self);
					CInternals::PushClassDefinition(X::m_ClassDefinition, X::m_Handler, static_cast<const CBaseObject*>(self));
				}
			}
		};

		template<typename X>
		CBaseObject	*_NewObject()
		{
			void	*mem = Mem::_RawAlloc(sizeof(X), alignof(X) < 16 ? 16 : u32(alignof(X)), Mem::Alloc_Default, Mem::AllocFlag_Object);
			if (mem == nullptr)
				return nullptr;
			X	*object = new (mem) X();
			// DeleteThis frees the CBaseObject address: it must be the block's.
			QW_RELEASE_ASSERT(static_cast<void*>(static_cast<CBaseObject*>(object)) == mem);
			return object;
		}

		template<typename X>
		CBaseObject	*_PlaceObject(void *memory)
		{
			return memory != nullptr ? new (memory) X() : nullptr;
		}

		template<typename X>
		CClassDefinition	*NewClassDefinition(const char *name)
		{
			return Mem::New<CClassDefinition>(name, u32(sizeof(X)));
		}

		// Finalises the builder's definition; a failed one (a field that could
		// not be added) is destroyed and the registration fails.
		CClassDefinition	*FinalizeClassDefinition(CClassDefinition *def, const void *prototype);
		template<typename X>
		HBO_PROTOTYPE_ACCESS CClassDefinition	*FinalizeClassDefinition(CClassDefinition *def, X *prototype) { return FinalizeClassDefinition(def, static_cast<const void*>(static_cast<const CBaseObject*>(prototype))); }

		// The registration protocol; true when the class has its handler and definition.
		template<typename X>
		bool	RegisterClass(const char *name)
		{
			// A name registered already keeps its first registration, handler included.
			CHandler	*handler = CInternals::RegisterHandlerClass(name, u32(sizeof(X)), &_NewObject<X>, &_PlaceObject<X>);
			if (handler == nullptr)
				return false;
			X::m_Handler = handler;
			CInternals::BeginClassDeclaration(X::m_Handler);
			{
				alignas(X) u8	storage[sizeof(X)];
				X	*prototype = new (storage) X();
				CClassDefinition	*built = X::m_ClassDefinition;
				X::m_ClassDefinition = CInternals::EndClassDefinition();
				if (X::m_ClassDefinition == nullptr && built != nullptr)
					Mem::Delete(built);		// incomplete (out of memory): the class fails
				CInternals::EndClassDeclaration(static_cast<const CBaseObject*>(prototype));
				prototype->~X();
			}
			if (X::m_ClassDefinition == nullptr)
			{
				// No definition: the class cannot be used, withdraw its handler.
				CHandler::UnregisterHandler(X::m_Handler);
				X::m_Handler = nullptr;
				return false;
			}
			return true;
		}

		template<typename X>
		void	UnregisterClass()
		{
			CInternals::UnregisterHandlerClass(X::m_ClassDefinition, X::m_Handler);
		}

		// Checked cast: the object when it is of X or derived from it, else null
		// (always null while X is unregistered).
		template<typename X>
		X		*Cast(CBaseObject *object)
		{
			return object != nullptr && IsKindOf(X::m_Handler, object) ? static_cast<X*>(object) : nullptr;
		}
		template<typename X>
		const X	*Cast(const CBaseObject *object) { return Cast<X>(const_cast<CBaseObject*>(object)); }
	}
}

#define HBO_DECLARE_CLASS(_Class)																			\
	public:																									\
		static ::Flarewisp::HBO::CHandler			*m_Handler;												\
		static ::Flarewisp::HBO::CClassDefinition	*m_ClassDefinition;										\
		HBO_PROTOTYPE_ACCESS static ::Flarewisp::HBO::CClassDefinition	*BuildClassDefinition(_Class *prototype);	\
		static bool		RegisterHandler();																	\
		static void		UnregisterHandler() { ::Flarewisp::HBO::UnregisterClass<_Class>(); }				\
		static ::Flarewisp::u32	FindFieldIndex(::Flarewisp::CStringView name)										\
		{																									\
			const ::Flarewisp::u32	own = ::Flarewisp::HBO::FindNameIndex(name, m_ClassDefinition->OwnFields());		\
			return own == ::Flarewisp::kInvalidIndex ? own : own + m_ClassDefinition->InheritedFieldCount();	\
		}																									\
		::Flarewisp::HBO::CHandler			*GetHandler() const override { return m_Handler; }				\
		::Flarewisp::HBO::CClassDefinition	*GetClassDefinition() const override { return m_ClassDefinition; }	\
	private:

#define HBO_DEFINE_CLASS(_Class)																			\
	::Flarewisp::HBO::CHandler			*_Class::m_Handler = nullptr;										\
	::Flarewisp::HBO::CClassDefinition	*_Class::m_ClassDefinition = nullptr;								\
	bool	_Class::RegisterHandler() { return ::Flarewisp::HBO::RegisterClass<_Class>(#_Class); }
