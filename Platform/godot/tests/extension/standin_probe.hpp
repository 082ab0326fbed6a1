// The bindings' wrapper of the test engine class StandinProbe, written as
// the wrappers of real engine classes are: calls by method bind, and its
// virtual method bound when a class overrides it.
#pragma once

#include <godot/classes/ref_counted.hpp>
#include <godot/core/class_db.hpp>

#include "../probe_rows.hpp"

namespace godot
{
	class StandinProbe : public RefCounted
	{
		GDNATIVE_CLASS(StandinProbe, RefCounted)

	public:
		StandinProbe() = default;

		int64_t	poke(int64_t p_value, const String &p_who) { return internal::call<probe_rows::poke, int64_t>(_owner, p_value, p_who); }

		// The engine virtual method; the engine's default answers -1.
		virtual int64_t	_probe(int64_t p_value, const String &p_who) { return -1; }

		template <class T>
		static void	_register_virtuals()
		{
			RefCounted::_register_virtuals<T>();
			BIND_VIRTUAL_METHOD_ROW(probe_rows::_probe, _probe);
		}
	};
}
