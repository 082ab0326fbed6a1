// Classes the test program itself registers through its bindings.
#pragma once

#include <godot/classes/ref.hpp>
#include <godot/core/class_db.hpp>

#include "extension/standin_probe.hpp"

namespace godot_test
{
	// Counts its live instances.
	class QWInProcessCounter : public godot::RefCounted
	{
		GDCLASS(QWInProcessCounter, godot::RefCounted)

	public:
		QWInProcessCounter() { ++s_Live; }
		~QWInProcessCounter() override { --s_Live; }
		// Raised by the constructor and lowered by the destructor, so a value above its earlier
		// level means an instance is still alive. Inline, so that all source files including this
		// header share one counter.
		static inline int	s_Live = 0;

		int64_t	twice(int64_t p_value) const { return 2 * p_value; }

	protected:
		static void	_bind_methods();
	};

	// A plain Object class (freed by memdelete, not by references).
	class QWInProcessPlain : public godot::Object
	{
		GDCLASS(QWInProcessPlain, godot::Object)

	public:
		int64_t			calls = 0;
		godot::Array	seen;
		void	bump(int64_t p_by) { calls += p_by; }
		// Starts from an empty array, so seen holds just the latest call's arguments in the order
		// received; the tests read the order of bound arguments from it.
		void	collect(const godot::Variant &p_a, const godot::Variant &p_b, const godot::Variant &p_c)
		{
			seen.clear();
			seen.push_back(p_a);
			seen.push_back(p_b);
			seen.push_back(p_c);
		}
		void	collect_four(const godot::Variant &p_a, const godot::Variant &p_b, const godot::Variant &p_c, const godot::Variant &p_d)
		{
			collect(p_a, p_b, p_c);
			seen.push_back(p_d);
		}

	protected:
		static void	_bind_methods();
	};

	void	register_in_process_classes();
}
