// Field assignment: every reflective write goes through CInternals::SetField.
//
// The new value is first copied into a temporary; a copy that cannot be made
// (out of memory) refuses the write with the field untouched. Storing is then
// an exchange of the temporary and the field, so the temporary holds the
// previous value for the changed callback and for a restore, and a write
// without callbacks copies once.
#include "hbo_internals.h"
#include "hbo_link_fields.h"
#include "hbo_base_object.h"
#include "hbo_context.h"
#include "hbo_value_ops.h"
#include "kr_assert.h"

namespace Flarewisp
{
	namespace HBO
	{
		namespace
		{
			void	_AddLinks(CBaseObject *object, const PLinkValue &v) { if (v != nullptr) CInternals::AddReferencer(object, v.Get()); }
			void	_RemoveLinks(CBaseObject *object, const PLinkValue &v) { if (v != nullptr) CInternals::RemoveReferencer(object, v.Get()); }
			void	_AddLinks(CBaseObject *object, const TFieldArray<PLinkValue> &a) { for (const PLinkValue &v : a) _AddLinks(object, v); }
			void	_RemoveLinks(CBaseObject *object, const TFieldArray<PLinkValue> &a) { for (const PLinkValue &v : a) _RemoveLinks(object, v); }

			bool	_Callbacks(CBaseObject *object, const SFieldProperties &props, const void *previous)
			{
				if (props.m_OnChanged.Present() && !props.m_OnChanged.Invoke(object, previous))
					return false;
				if (props.m_OnModified.Present() && !props.m_OnModified.Invoke(object))
					return false;
				return true;
			}

			// Single values: the new value is copied first (a localized copy can
			// fail: nothing is stored then), then exchanged with the field.
			template<typename T>
			bool	_Store(CBaseObject *object, const CFieldDefinition &field, T &dst, const T &src)
			{
				const SFieldProperties	&props = field.Properties();
				constexpr bool			kLinks = std::is_same_v<T, PLinkValue>;
				T	value{};
				if (!TValueTraits<T>::Assign(value, src))
					return false;
				if constexpr (kLinks)
				{
					_AddLinks(object, value);
					_RemoveLinks(object, dst);
				}
				TValueTraits<T>::Swap(dst, value);		// `value` now holds the previous value
				if (_Callbacks(object, props, &value))
					return true;
				if constexpr (kLinks)
				{
					_AddLinks(object, value);
					_RemoveLinks(object, dst);
				}
				TValueTraits<T>::Swap(dst, value);
				return false;	// `value` (previous or refused) is released on return
			}

			// Arrays: storage that already holds the new count is reused; larger
			// storage (exactly the count) and the previous copy for callbacks are
			// allocated before the field changes, so running out of memory
			// refuses the write with the field untouched.
			template<typename E>
			bool	_StoreArray(CBaseObject *object, const CFieldDefinition &field, TFieldArray<E> &dst, const TFieldArray<E> &src)
			{
				typedef TFieldArray<E>	A;
				const SFieldProperties	&props = field.Properties();
				constexpr bool			kLinks = std::is_same_v<E, PLinkValue>;
				const bool				callbacks = props.m_OnChanged.Present() || props.m_OnModified.Present();
				A	previous;
				if (callbacks && !TValueTraits<A>::Assign(previous, dst))
					return false;
				A	grown;
				const bool	grow = src.Count() > dst.Capacity() && src.Data() != dst.Data();
				if (grow && !TValueTraits<A>::Assign(grown, src))
					return false;
				if constexpr (kLinks)
				{
					_AddLinks(object, src);
					_RemoveLinks(object, dst);
				}
				if (grow)
					TValueTraits<A>::Swap(dst, grown);
				else
					TValueTraits<A>::Assign(dst, src);		// fits: no allocation
				if (!callbacks || _Callbacks(object, props, &previous))
					return true;
				if constexpr (kLinks)
				{
					_AddLinks(object, previous);
					_RemoveLinks(object, dst);
				}
				TValueTraits<A>::Swap(dst, previous);
				return false;
			}

			template<typename T>
			bool	_Assign(CBaseObject *object, const CFieldDefinition &field, bool isArray, void *dst, const void *src)
			{
				const SFieldProperties	&props = field.Properties();
				if (isArray)
				{
					typedef TFieldArray<T>	A;
					const A	&array = *static_cast<const A*>(src);
					if ((props.m_Flags & (FieldFlag_HasMin | FieldFlag_HasMax)) != 0)
						for (const T &v : array)
							if (!_InRange(field.Type().Word(), props, &v))
								return false;
					if (props.m_OnAccept.Present() && !props.m_OnAccept.Invoke(object, src, true))
						return false;
					return _StoreArray<T>(object, field, *static_cast<A*>(dst), array);
				}
				if (!_InRange(field.Type().Word(), props, src))
					return false;
				if (props.m_OnAccept.Present() && !props.m_OnAccept.Invoke(object, src, false))
					return false;
				return _Store<T>(object, field, *static_cast<T*>(dst), *static_cast<const T*>(src));
			}
		}

		bool	CInternals::SetField(CBaseObject *object, const CFieldDefinition &fieldDef, const void *src)
		{
			CContext	*context = object != nullptr ? object->Context() : nullptr;
			if (context == nullptr)
				return false;
			context->_BeginDeferredCallsScope();
			const bool	listeners = context->ListenerCount() != 0;
			void		*dst = fieldDef.ValueAddress(object);
			const CFieldType	type = fieldDef.Type();

			if (src == dst)
			{
				// In place: the caller changed the member itself. Only the
				// callbacks run; referencer lists are not touched.
				QW_RELEASE_ASSERT(src != dst);
				if (type.SubType() == GenericType_Link)
					QW_RELEASE_ASSERT_MESSAGE(fieldDef.Type().SubType() != GenericType_Link, "Link references will leak");
				if (listeners)
					context->_BroadcastFieldEvent(object, fieldDef, FieldEvent_Begin);
				const SFieldProperties	&props = fieldDef.Properties();
				bool	ok = true;
				if (props.m_OnChanged.Present())
					ok = props.m_OnChanged.Invoke(object, dst);
				if (ok && props.m_OnModified.Present())
					ok = props.m_OnModified.Invoke(object);
				context->_EndDeferredCallsScope();
				if (listeners)
					context->_BroadcastFieldEvent(object, fieldDef, ok ? FieldEvent_Stored : FieldEvent_Refused);
				return ok;
			}

			if (listeners)
				context->_BroadcastFieldEvent(object, fieldDef, FieldEvent_Begin);
			const bool	ok = VisitGenericType<bool>(type.SubType(), false, [&](auto *tag)
			{
				typedef std::remove_pointer_t<decltype(tag)>	T;
				return _Assign<T>(object, fieldDef, type.IsArray(), dst, src);
			});
			context->_EndDeferredCallsScope();
			if (listeners)
			{
				context->_BroadcastFieldEvent(object, fieldDef, ok ? FieldEvent_Stored : FieldEvent_Refused);
				context->_BroadcastFieldEvent(object, fieldDef, FieldEvent_Done);
			}
			return ok;
		}

		//----------------------------------------------------------------------------

		bool	CInternals::AddReferencer(CBaseObject *object, CBaseObject *target)
		{
			if (target == nullptr)
				return true;
			CBaseObject::CReferencerList	&list = target->Referencers();
			const u32	i = list.Find(object);
			if (i != kInvalidIndex)
			{
				++list[i].m_Count;
				return true;
			}
			return list.PushBack(object, 1);
		}

		void	CInternals::RemoveReferencer(CBaseObject *object, CBaseObject *target)
		{
			if (target == nullptr)
				return;
			CBaseObject::CReferencerList	&list = target->Referencers();
			const u32	i = list.Find(object);
			if (i == kInvalidIndex || list[i].m_Count == 0)
				return;		// not recorded: nothing to undo
			if (--list[i].m_Count == 0)
				list.RemoveAt(i);
		}

		u32		CInternals::CountLinksTo(const CBaseObject *object, const CBaseObject *target)
		{
			u32	count = 0;
			ForEachLinkSlot(object, [&](const PLinkValue &slot) { count += slot.Get() == target ? 1 : 0; });
			return count;
		}
	}
}
