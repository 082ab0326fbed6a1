// The test program's own classes.
#include "in_process_classes.hpp"

#include "engine_test_classes.hpp"

namespace godot_test
{
	// Makes the test program's two classes known to the engine side: register_in_process_classes
	// registers both and then the engine test classes, while the two _bind_methods bind the names
	// through which a call by name reaches the C++ methods.
	void	QWInProcessCounter::_bind_methods()
	{
		godot::ClassDB::bind_method(godot::D_METHOD("twice", "value"), &QWInProcessCounter::twice);
	}

	void	QWInProcessPlain::_bind_methods()
	{
		godot::ClassDB::bind_method(godot::D_METHOD("bump", "by"), &QWInProcessPlain::bump);
		godot::ClassDB::bind_method(godot::D_METHOD("collect", "a", "b", "c"), &QWInProcessPlain::collect);
		godot::ClassDB::bind_method(godot::D_METHOD("collect_four", "a", "b", "c", "d"), &QWInProcessPlain::collect_four);
	}

	void	register_in_process_classes()
	{
		godot::ClassDB::register_class<QWInProcessCounter>();
		godot::ClassDB::register_class<QWInProcessPlain>();
		register_engine_test_classes();
	}
}
