# Payload rules: pure functions, so the tests need Qt Core and QtTest only.
tessaline_add_test(hexcodec LIBS tessaline_payload)
tessaline_add_test(counters LIBS tessaline_payload)
tessaline_add_test(receivelog LIBS tessaline_payload)
tessaline_add_test(numbertext LIBS tessaline_payload)
tessaline_add_test(narrowcodec LIBS tessaline_payload)
